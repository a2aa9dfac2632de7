/*
 * Checks two text tools from kit::testing. Driver::viewTree prints the view hierarchy as one line
 * per view. matchExpected compares text with an expected file and writes the file only when
 * kRewriteExpectedVariable asks for it. The expected tree shows the format: two spaces of indent
 * per level, the class name, and the frame with numbers cut to two decimals (100.333 becomes
 * 100.33). Text is quoted with its newlines and quotes escaped. A hidden view is marked "hidden"
 * and a zero-alpha view "transparent", and neither shows its subviews.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kit/testing/Driver.h"
#include "kit/testing/ExpectedText.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

namespace {

// The Label inside the hidden button and the 1×1 View inside the faded view are absent from the
// expected text, which shows that children of such views are left out.
TEST(ViewTree, OneIndentedLinePerViewWithFrameTextAndWhatIsHidden) {
    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    auto panel = std::make_shared<kit::View>(kit::Rect(10, 20.5, 300, 100.333));
    auto label = std::make_shared<kit::Label>(kit::Rect(-4, 0, 80, 17));
    label->setText("第一行\n\"二\"");
    auto hidden = std::make_shared<kit::Button>(kit::Rect(0, 50, 60, 30));
    hidden->setTitle("不见");
    hidden->addSubview(std::make_shared<kit::Label>(kit::Rect(0, 0, 10, 10)));
    hidden->setHidden(true);
    auto faded = std::make_shared<kit::View>(kit::Rect(0, 90, 5, 5));
    faded->setAlpha(0);
    faded->addSubview(std::make_shared<kit::View>(kit::Rect(0, 0, 1, 1)));
    panel->addSubview(label);
    panel->addSubview(hidden);
    window->addSubview(panel);
    window->addSubview(faded);

    kit::testing::Driver driver([&] { return window.get(); });
    EXPECT_EQ(driver.viewTree(),
              "Window (0,0,320,480)\n"
              "  View (10,20.5,300,100.33)\n"
              "    Label (-4,0,80,17) \"第一行\\n\\\"二\\\"\"\n"
              "    Button (0,50,60,30) \"不见\" hidden\n"
              "  View (0,90,5,5) transparent\n");
}

class ExpectedText : public ::testing::Test {
protected:
    // Clears the rewrite variable and the folder even after a failed assertion, so rewrite mode
    // cannot leak into later tests.
    void TearDown() override {
        ::unsetenv(kit::testing::kRewriteExpectedVariable);
        std::filesystem::remove_all(folder);
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("expected-" + std::to_string(::getpid()));
};

TEST_F(ExpectedText, ComparesNamesTheFirstDifferentLineAndRewritesOnlyWhenAsked) {
    const auto file = (folder / "expected" / "screen.375x667.txt").string();

    // With no file and no rewrite requested, the call fails, points to the rewrite script and
    // creates nothing.
    auto missing = kit::testing::matchExpected("A\n", file);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("scripts/rewrite-expected"), std::string::npos) << missing.error();
    EXPECT_FALSE(std::filesystem::exists(file));

    ::setenv(kit::testing::kRewriteExpectedVariable, "1", 1);
    // With the variable set to "1", the call writes the file, creating the missing "expected"
    // folder on the way, and reports a match.
    ASSERT_TRUE(kit::testing::matchExpected("A\n  B (0,0,1,1)\nC\n", file));
    EXPECT_EQ(read(file), "A\n  B (0,0,1,1)\nC\n");
    ::unsetenv(kit::testing::kRewriteExpectedVariable);

    EXPECT_TRUE(kit::testing::matchExpected("A\n  B (0,0,1,1)\nC\n", file));
    // Each case expects the 1-based number of the first differing line. A side that has run out is
    // shown as "(end of text)".
    struct Case {
        const char* actual;
        const char* line;
    } cases[] = {
        {"A\n  B (0,0,1,2)\nC\n", "line 2\n  expected:   B (0,0,1,1)\n  actual:     B (0,0,1,2)"},
        {"A\n  B (0,0,1,1)\n", "line 3\n  expected: C\n  actual:   (end of text)"},
        {"A\n  B (0,0,1,1)\nC\nD\n", "line 4\n  expected: (end of text)\n  actual:   D"},
    };
    for (const auto& c : cases) {
        auto result = kit::testing::matchExpected(c.actual, file);
        ASSERT_FALSE(result) << c.actual;
        EXPECT_NE(result.error().find(c.line), std::string::npos) << result.error();
    }
    // The failed comparisons above leave the file byte for byte as written.
    EXPECT_EQ(read(file), "A\n  B (0,0,1,1)\nC\n") << "a comparison never touches the file";

    ::setenv(kit::testing::kRewriteExpectedVariable, "0", 1);
    // Only a value that asks for rewriting rewrites; "0" still just compares and fails.
    EXPECT_FALSE(kit::testing::matchExpected("changed\n", file)) << "0 compares";
}

}  // namespace
