/*
 * Checks that Result holds either a value or an error text, and that a void Result holds only
 * success or failure. It also checks that string and move-only values are kept apart from the
 * error.
 */
#include "kit/foundation/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
kit::Result<int> parsePort(const std::string& text) {
    if (text.empty()) return kit::fail("no port given");
    return std::stoi(text);
}

kit::Result<void> store(bool full) {
    if (full) return kit::fail("disk full");
    return {};
}
}  // namespace

TEST(Result, CarriesAValueOrTheReasonThereIsNone) {
    auto good = parsePort("8080");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 8080);
    // A successful result reports an empty error. value() on a failed one throws std::logic_error,
    // while valueOr gives the fallback.
    EXPECT_EQ(good.error(), "");
    EXPECT_EQ(good.valueOr(1), 8080);

    auto bad = parsePort("");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no port given");
    EXPECT_EQ(bad.valueOr(1), 1);
    EXPECT_THROW((void)bad.value(), std::logic_error);

    EXPECT_TRUE(store(false));
    EXPECT_EQ(store(true).error(), "disk full");
}

TEST(Result, HoldsTextAndMoveOnlyValuesWithoutConfusingThemWithTheError) {
    // A std::string assigned here is the value, not an error text, so ok() is true.
    kit::Result<std::string> text = std::string("fine");
    EXPECT_TRUE(text.ok());
    EXPECT_EQ(text->size(), 4u);

    kit::Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    ASSERT_TRUE(owned);
    // Calling value() on the moved-from result lets the unique_ptr be moved out.
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);
}
