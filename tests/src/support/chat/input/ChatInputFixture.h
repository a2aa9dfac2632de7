/*
 * Hosts the chat input bar in a simulated app of the phone size given as the test parameter, so
 * tests can tap it, type into it and check where it sits. SetUp launches the simulator with a
 * ScreenHostApp whose root is a ChatHost; that host builds the bar in viewDidLoad and routes both
 * the bar's and its more panel's callbacks to one Recorder. The helpers lay out the window before
 * each tap and read state through host_, which exists only once launch has built the root.
 * expectBar ties together what lies under the strip, the bar's height and position, and the last
 * height the delegate was told.
 */
#pragma once

// The input bar as the chat screen holds it: at the bottom of a full-screen view, with a delegate
// that records what the bar tells it, inside a simulated app of the chosen phone size.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/testing/Simulator.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "src/app/ScreenHostApp.h"
#include "support/chat/input/DXMessageToolBar.h"

namespace chat_input_test {

// Keeps every callback in arrival order, as values and counts, so tests compare whole sequences
// rather than single flags.
class Recorder : public DXMessageToolBarDelegate, public DXChatBarMoreViewDelegate {
public:
    void didChangeFrameToHeight(double toHeight) override { heights.push_back(toHeight); }
    void inputTextViewWillBeginEditing(kit::TextView&) override { ++willBegin; }
    void inputTextViewDidBeginEditing(kit::TextView&) override { ++didBegin; }
    void didSendText(const std::string& text) override { sent.push_back(text); }
    void moreViewTakePicAction(DXChatBarMoreView&) override { more.push_back("camera"); }
    void moreViewPhotoAction(DXChatBarMoreView&) override { more.push_back("library"); }

    std::vector<double> heights;
    std::vector<std::string> sent, more;
    int willBegin = 0, didBegin = 0;
};

class ChatHost : public kit::ViewController {
public:
    std::shared_ptr<DXMessageToolBar> bar;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    void viewDidLoad() override {
        kit::Rect b = view()->bounds();
        view()->setBackgroundColor(kit::Color::rgb(235, 235, 235));
        // The frame starts one strip height above the bottom, so the bar's bottom meets the view's
        // bottom; on a 667-high screen that is y = 621 with height 46.
        bar = DXMessageToolBar::make(kit::Rect{0, b.height() - DXMessageToolBar::defaultHeight(), b.width(),
                                               DXMessageToolBar::defaultHeight()});
        // The flexible top margin keeps the bar pinned to the bottom when the host view changes
        // height.
        bar->setAutoresizingMask(kit::kFlexibleTopMargin | kit::kFlexibleRightMargin);
        bar->setDelegate(recorder);
        view()->addSubview(bar);
        // The more panel has its own delegate, so camera and library taps reach the same recorder.
        bar->moreView()->setDelegate(recorder);
    }
};

class ChatInputFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { start(GetParam()); }

    void start(const std::string& device) {
        kit::testing::Simulator::Options options;
        options.device = device;
        sim_ = std::make_unique<kit::testing::Simulator>(options);
        // The factory runs during launch and stores the host, so bar() and recorder() can be used
        // only after launch succeeds.
        app_ = std::make_shared<testhost::ScreenHostApp>([this] {
            host_ = std::make_shared<ChatHost>();
            return host_;
        });
        // A failed launch returns from start here, so the steps below are skipped and the test
        // fails.
        ASSERT_TRUE(sim_->launch(app_));
        // With the navigation bar hidden, the host view fills the whole window and the bar's
        // bottom is the screen's bottom.
        app_->nav->setNavigationBarHidden(true);
        layout();
    }

    void layout() { kit::Window::layoutForDisplay(*sim_->window()); }
    kit::testing::Driver& driver() { return sim_->driver(); }
    DXMessageToolBar& bar() { return *host_->bar; }
    Recorder& recorder() { return *host_->recorder; }
    double screenHeight() const { return sim_->window()->bounds().height(); }
    double screenWidth() const { return sim_->window()->bounds().width(); }

    // What lies under the strip, by what the bar shows.
    std::string under() {
        // A panel still present beside the keyboard yields "keyboard+panel", a string that no test
        // expects, so that state always fails.
        if (sim_->window()->isKeyboardVisible())
            return bar().activityButtomView() ? "keyboard+panel" : "keyboard";
        auto* panel = bar().activityButtomView();
        // The panel is named by its class, for example "DXFaceView".
        return panel ? panel->className() : "nothing";
    }
    void tapButton(const std::shared_ptr<kit::Button>& button) {
        // Laying out first lets the driver hit-test the frames the bar has right now.
        layout();
        ASSERT_TRUE(driver().tap(button.get())) << driver().lastError();
    }
    void tapInput() {
        layout();
        ASSERT_TRUE(driver().tap(bar().inputTextView().get())) << driver().lastError();
    }
    // The bar keeps its bottom on top of what lies under it, and told its delegate its height.
    void expectBar(double height, const std::string& what) {
        EXPECT_EQ(under(), what);
        EXPECT_DOUBLE_EQ(bar().frame().height(), height);
        EXPECT_DOUBLE_EQ(bar().frame().maxY(), screenHeight());
        // The delegate hears no height until the bar first resizes, so at rest there is nothing to
        // compare.
        if (!recorder().heights.empty()) {
            EXPECT_DOUBLE_EQ(recorder().heights.back(), height);
        }
        // The bottom view counts as shown exactly when the bar is taller than its strip: 46 + 200
        // > 46 with the face panel, 46 > 46 false at rest.
        EXPECT_EQ(bar().isShowButtomView(), height > bar().toolbarView()->frame().height());
    }

    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<testhost::ScreenHostApp> app_;
    std::shared_ptr<ChatHost> host_;
};

}  // namespace chat_input_test
