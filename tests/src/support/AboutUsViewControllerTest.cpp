// The about page's lines, its site and telephone lines, and the release notes.
#include <gtest/gtest.h>

#include "SupportFixture.h"
#include "base/WebViewController.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Application.h"
#include "support/AboutUsViewController.h"
#include "support/UpdateDetailsViewController.h"

namespace {

using support_test::SupportFixture;
using AboutUsTest = SupportFixture;

}  // namespace

// The about page has five lines stacked from y = 89, with gaps that depend on the phone size.
TEST_F(AboutUsTest, LinesStackWithTheGapsOfEachPhone) {
    struct Case {
        const char* device;
        double afterSlogan, afterLink;
    } cases[] = {{"375x667", 280, 10}, {"320x480", 230, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        auto about = open<AboutUsViewController>();
        EXPECT_EQ(about->titleLabel()->text(), "关于Ovidra");
        const auto& lines = about->lines();
        ASSERT_EQ(lines.size(), 5u);
        // The site line is built from the configured productSiteUrl, so the expected text follows
        // the configuration.
        const std::string site = kit::Config::shared().text("productSiteUrl").value_or("?");
        const std::vector<std::string> texts = {"Ovidra", "1.8.0-1.8.0.0", "  Ovidra专注于实名认证服务。",
                                                "     网址：" + site, "     电话：400-000-0000"};
        // Lines are inset 20 points on each side, so their width is the view's width less 40; on a
        // 375-point view that is 335.
        const double width = about->view()->bounds().width() - 40;
        double y = 89;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i]->text(), texts[i]);
            EXPECT_EQ(lines[i]->tag(), static_cast<int>(i));
            // Each height is measured with the 17-point system font, wrapped by character at that
            // width. The expected frame adds 3 points to it.
            const double h = kit::Font::systemFont(17).sizeOfText(texts[i], width, kit::LineBreakMode::CharWrap).height;
            EXPECT_EQ(lines[i]->frame(), kit::Rect(20, y, width, h + 3));
            // The next line starts after the measured height plus a gap: 5 after the first two
            // lines, then the per-phone gap after the slogan (280 or 230) and after each link line
            // (10 or 5). For example, on 375x667 the fourth line starts at 89 + h0 + 5 + h1 + 5 +
            // h2 + 280.
            y += h + (i < 2 ? 5 : i == 2 ? c.afterSlogan : c.afterLink);
        }
        // The title line is drawn at 19 points, though its height above was measured at 17.
        EXPECT_EQ(lines[0]->font(), kit::Font::systemFont(19));
        // The site and the number are drawn in the link colour, what stands before them is not.
        for (std::size_t i : {3u, 4u}) {
            const auto& runs = lines[i]->attributedText();
            ASSERT_EQ(runs.size(), 2u);
            // The second run of each link line uses the link colour, RGB 25, 145, 255 at full
            // opacity.
            EXPECT_EQ(runs[1].color, (kit::Color{25 / 255.0, 145 / 255.0, 1.0, 1}));
            EXPECT_NE(runs[0].color, runs[1].color);
        }
        expectShotDraws(std::string("about_us_") + c.device);
    }
}

// Only the telephone and site lines react: tapping the first three leaves the about page on top
// and creates no call web view.
TEST_F(AboutUsTest, SiteOpensInTheWebScreenAndTheNumberOffersACall) {
    kit::Config::shared().set("customerServiceTel", "4001234567");
    auto about = open<AboutUsViewController>();
    for (const char* text : {"Ovidra", "1.8.0-1.8.0.0", "  Ovidra专注于实名认证服务。"}) {
        tap(text);
        EXPECT_EQ(driver().topScreen(), about.get()) << text;
    }
    EXPECT_FALSE(about->callWebView());

    tap("电话：");
    ASSERT_TRUE(about->callWebView());
    // The call web view has a zero frame, so it never shows on screen. The configured number is
    // ten bare digits, while the opened address expects it grouped 3-3-4 with dashes.
    EXPECT_EQ(about->callWebView()->frame(), kit::Rect(0, 0, 0, 0));
    // The web view hands the number to the system; only spaces leave it, its dashes stay.
    ASSERT_FALSE(kit::Application::shared().openedURLs().empty());
    EXPECT_EQ(kit::Application::shared().openedURLs().back(), "tel:400-123-4567");

    tap("网址：");
    auto* web = dynamic_cast<WebViewController*>(driver().topScreen());
    ASSERT_NE(web, nullptr) << driver().topScreenClass();
    EXPECT_EQ(web->URLstring(), kit::Config::shared().text("productSiteUrl"));
    // The web screen is presented inside a navigation controller rather than pushed onto the about
    // page's stack.
    EXPECT_EQ(about->presentedViewController()->className(), "NavigationController");
    // The picture is of the loaded page: while it loads the screen shows its progress on top.
    ASSERT_TRUE(waitFor([&] { return !web->webView()->isLoading(); })) << web->webView()->currentURL();
    expectShotDraws("about_us_site");
    // The page's back button closes it: popping the root of its own stack would leave it on show.
    tapBack(*web);
    // Advancing a second lets the dismissal finish before checking that nothing is presented.
    driver().advance(1);
    EXPECT_FALSE(about->presentedViewController());
    EXPECT_EQ(driver().topScreen(), about.get());
}

// Release notes show eight versions as sections, newest first, each with its own row count.
TEST_F(AboutUsTest, ReleaseNotesListEveryVersionNewestFirst) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        auto notes = open<UpdateDetailsViewController>();
        EXPECT_EQ(notes->titleLabel()->text(), "系统通知");
        auto& table = *notes->tableView();
        layout();
        ASSERT_EQ(table.numberOfSections(), 8);
        EXPECT_EQ(notes->contacts().front().name(), "1、Ovidra1.8.0主要更新(2016-3-31)");
        EXPECT_EQ(notes->contacts().back().name(), "8、Ovidra1.1主要更新(2014-12-24)");
        // Rows per section, from the newest release to the oldest.
        const int rows[] = {3, 4, 4, 3, 3, 3, 1, 1};
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(table.numberOfRowsInSection(s), rows[s]) << s;
            // Only the first section's header is 40 points high; the rest are 30.
            EXPECT_DOUBLE_EQ(table.rectForHeaderInSection(s).height(), s == 0 ? 40 : 30) << s;
        }
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({1, 3}).height(), 35);
        // The table sits under the 64-point bar and is 50 points shorter than the view.
        EXPECT_EQ(table.frame(), kit::Rect(0, 64, notes->view()->bounds().width(), notes->view()->bounds().height() - 50));
        EXPECT_TRUE(driver().sees("1、添加活体检测功能"));
        auto cell = table.cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(cell);
        // Cells ignore touches, so the notes cannot be selected.
        EXPECT_FALSE(cell->isUserInteractionEnabled());
        expectShotDraws(std::string("release_notes_") + device);
    }
}
