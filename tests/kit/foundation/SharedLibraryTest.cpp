/*
 * Tests that kit::SharedLibrary::open fails with an error naming a library it cannot load. They
 * also check that bind fills a function-pointer field from a loaded library, or leaves it null
 * with complete() then naming the library and the missing symbol. Finally, they check that
 * loadOnce returns the same result object on repeated calls.
 */
#include "kit/foundation/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Acts as the table of entry points that bind fills: each field is a function pointer, null until
// a symbol is found for it.
struct MathFunctions {
    double (*cbrt)(double) = nullptr;
    double (*noSuchFunction)(double) = nullptr;
};

TEST(SharedLibrary, LoadsTheFunctionsOrSaysWhatIsMissing) {
    auto missing = kit::SharedLibrary::open("libovidra-no-such-library.so.9");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("libovidra-no-such-library.so.9"), std::string::npos) << missing.error();

    auto math = kit::SharedLibrary::open("libm.so.6");
    ASSERT_TRUE(math) << math.error();
    MathFunctions f;
    math->bind(f.cbrt, "cbrt");
    ASSERT_TRUE(math->complete()) << math->complete().error();
    EXPECT_DOUBLE_EQ(f.cbrt(27.0), 3.0);
    // complete() is asked again after a failed bind, and that single missing symbol turns its
    // earlier success into an error naming both library and symbol.
    math->bind(f.noSuchFunction, "ovidra_no_such_function");
    EXPECT_EQ(f.noSuchFunction, nullptr);
    EXPECT_EQ(math->complete().error(), "libm.so.6 lacks ovidra_no_such_function");
}

TEST(SharedLibrary, LoadOnceKeepsTheFirstResult) {
    int binds = 0;
    auto load = [&] {
        return &kit::SharedLibrary::loadOnce<MathFunctions>(
            "libm.so.6", [&](kit::SharedLibrary& library, MathFunctions& f) {
                ++binds;
                library.bind(f.cbrt, "cbrt");
            });
    };
    // Both calls must return the same address, so the second call reuses the first result and does
    // not bind again.
    const auto* first = load();
    const auto* second = load();
    EXPECT_EQ(first, second);
    ASSERT_TRUE(*first) << first->error();
    EXPECT_DOUBLE_EQ((**first)->cbrt(8.0), 2.0);
    EXPECT_LE(binds, 1);  // none when the test runs again in the same process
}

}  // namespace
