// The about tab: its four rows and the screens they open, and the store version check.
#include <gtest/gtest.h>

#include "SupportFixture.h"
#include "app/QRMainViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "support/FourthViewController.h"
#include "ui/QQTableViewCell.h"

namespace {

// Fixture helpers that open the about tab through the tab bar and fetch its table cells after
// layout.
class AboutTabTest : public support_test::SupportFixture {
protected:
    // Launches, taps the "关于" tab and takes the fourth page from the root tab controller. It
    // returns null, with a failed expectation, when the root is not that controller, so callers
    // must assert on the result.
    std::shared_ptr<FourthViewController> openAboutTab() {
        launch();
        tap("关于");
        auto* tabs = dynamic_cast<QRMainViewController*>(rootStack()->rootViewController().get());
        EXPECT_NE(tabs, nullptr);
        return tabs ? tabs->fourthVC() : nullptr;
    }
    // Lays out first so the table has built its cells. The cast yields null when the cell at
    // section 0, row r is not a QQTableViewCell.
    std::shared_ptr<QQTableViewCell> row(FourthViewController& page, int r) {
        layout();
        return std::dynamic_pointer_cast<QQTableViewCell>(page.homeTableView()->cellForRowAtIndexPath({0, r}));
    }
};

}  // namespace

TEST_F(AboutTabTest, FourRowsEachOpeningAFreshScreen) {
    struct Case {
        const char* title;
        const char* icon;
        const char* opens;
    } cases[] = {
        {"意见反馈", "1501", "FeedbackViewController"},
        {"系统通知", "1502", "UpdateDetailsViewController"},
        {"拍照说明", "1503", "PhotoHelpViewController"},
        {"关于Ovidra", "1504", "AboutUsViewController"},
    };
    // Every check runs at both phone sizes, so layout, cells and the snapshot are verified for
    // each.
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        auto page = openAboutTab();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->titleLabel()->text(), "关于");
        const double W = page->view()->bounds().width();
        // The table starts 20 points left of the view, is 20 points wider and sits under the
        // 64-point top bar. With W = 375 that gives x −20 and width 395, at the view's full
        // height.
        EXPECT_EQ(page->homeTableView()->frame(), kit::Rect(-20, 64, W + 20, page->view()->bounds().height()));
        expectShotDraws(std::string("about_tab_") + device);
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(cases[r].title);
            auto cell = row(*page, r);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->nameLabel()->text(), cases[r].title);
            EXPECT_EQ(cell->nameLabel()->highlightedTextColor(), kit::Color::darkGray());
            EXPECT_EQ(cell->imageName(), cases[r].icon);
            EXPECT_DOUBLE_EQ(page->homeTableView()->rectForRowAtIndexPath({0, r}).height(), 40);
            // Held, so the first visit's screen outlives the second tap and the two are told apart
            // by identity; a freed screen's address may well be the next one's.
            std::shared_ptr<kit::ViewController> first;
            // Each visit taps the label and checks the pushed screen's class. It also checks that
            // the screen differs from the previous visit's and that the row was deselected, then
            // goes back.
            for (int visit = 0; visit < 2; ++visit) {
                ASSERT_TRUE(driver().tap(cell->nameLabel().get())) << driver().lastError();
                auto opened = rootStack()->topViewController();
                ASSERT_TRUE(opened);
                EXPECT_EQ(opened->className(), cases[r].opens);
                EXPECT_NE(opened, first) << "a new screen on every tap";
                first = opened;
                EXPECT_FALSE(page->homeTableView()->indexPathForSelectedRow()) << "the row is deselected";
                ASSERT_TRUE(driver().back());
            }
        }
    }
}

TEST_F(AboutTabTest, VersionCheckComparesTheStoreVersionWithTheBuild) {
    auto page = openAboutTab();
    ASSERT_TRUE(page);

    // The store lists this very build.
    admin({"store-release", kit::Bundle::main().build(), "修复已知问题"});
    // settle() waits for the lookup reply; a matching version shows at once as a one-button alert.
    page->sendCheckUpdatePostRequest();
    ASSERT_TRUE(settle());
    EXPECT_EQ(alertMessage(), "已经是最新版本");
    EXPECT_EQ(alertButtons(), std::vector<std::string>{"确定"});
    answer("确定");

    // Any other version is offered, a lower one too, a tenth of a second later; "关闭" does
    // nothing, "更新" opens the app's page in the store.
    const auto opened = kit::Application::shared().openedURLs().size();
    struct Case {
        const char* version;
        const char* button;
        std::size_t urls;
    } cases[] = {{"9.9.9", "关闭", opened}, {"0.1", "更新", opened + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        admin({"store-release", c.version, "1、新增夜间模式"});
        page->sendCheckUpdatePostRequest();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(driver().visibleAlert());
        // The offer is not on show when the reply settles. Advancing the simulated clock by 0.1
        // seconds makes it appear.
        driver().advance(0.1);
        auto alert = driver().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, std::string("发现新版本V") + c.version);
        EXPECT_EQ(alert->message, "1、新增夜间模式");
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"关闭", "更新"}));
        answer(c.button);
        ASSERT_EQ(kit::Application::shared().openedURLs().size(), c.urls);
    }
    // The last case answered "更新", so the newest opened URL is the store page.
    EXPECT_EQ(kit::Application::shared().openedURLs().back(), FourthViewController::storePageAddress());
    const auto asked = server().script().requestsFor("lookup");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().method, "POST");
    EXPECT_EQ(asked.back().body, "") << "a post with no fields";
}

// Three replies give no usable version: an empty result list, a bare array and HTML. None shows an
// alert even 0.2 seconds later; only a stopped server produces the failure message.
TEST_F(AboutTabTest, VersionCheckIgnoresUnusableRepliesAndReportsAFailure) {
    auto page = openAboutTab();
    ASSERT_TRUE(page);
    for (const char* body : {R"({"resultCount":0,"results":[]})", R"([1,2])", "<html>busy</html>"}) {
        SCOPED_TRACE(body);
        script("lookup", body);
        page->sendCheckUpdatePostRequest();
        ASSERT_TRUE(settle());
        driver().advance(0.2);
        EXPECT_FALSE(driver().visibleAlert());
    }
    server().stop();
    page->sendCheckUpdatePostRequest();
    ASSERT_TRUE(settle());
    EXPECT_EQ(alertMessage(), "请求失败，请稍后重试");
}
