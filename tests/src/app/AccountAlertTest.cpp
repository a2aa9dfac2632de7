/*
 * Tests TavroAlertView against a simulator that launches a ScreenHostApp around a bare HostScreen,
 * which serves as the parent the alerts attach to. Each test gets fresh log capture, simulator and
 * host, all torn down afterwards. The accountPrompt helper builds the edit-style account alert
 * that most tests start from. Tests check layout arithmetic, password filtering, lifting while
 * editing, button closing, ownership lifetimes, styles, timers and sound. Advancing simulated time
 * by 0.2 lets show and hide animations settle before frames or presence are checked.
 */
#include "ui/TavroAlertView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "base/QQViewController.h"
#include "kit/audio/AudioSimulation.h"
#include "kit/audio/WavFile.h"
#include "kit/foundation/Log.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Font.h"

#include "src/app/ScreenHostApp.h"

namespace {

// Kept in one constant so the test measures exactly the text the prompt shows.
const std::string kAccountMessage = "Ovidra平台为您分配了登录用户名及密码，为了安全使用请尽快修改密码";

class HostScreen : public QQViewController {
public:
    std::string className() const override { return "HostScreen"; }
    void viewDidLoad() override { addNavBarWithTitle("我的", false, false, false, {}); }
};

class AccountAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Log::startCapture();
        sim_ = std::make_unique<kit::testing::Simulator>();
        host_ = std::make_shared<HostScreen>();
        // The factory lambda returns host_, so host_ must be assigned before launch.
        sim_->launch(std::make_shared<testhost::ScreenHostApp>([this] { return host_; }));
    }
    void TearDown() override {
        // The reverse of SetUp: the simulator is destroyed while log capture is still running.
        sim_.reset();
        kit::Log::stopCapture();
    }

    // The account prompt as the tab screen builds it.
    std::shared_ptr<TavroAlertView> accountPrompt(const std::string& password,
                                                  std::function<void()> onConfirm = {}) {
        auto alert = TavroAlertView::make();
        alert->addTextField("输入您的账号密码")->setText(password);
        alert->addButton(
            "确认", onConfirm ? onConfirm : [] {});
        alert->showEdit(host_, "账号设置", kAccountMessage, "登录账号：ov00000001", "", 0);
        return alert;
    }
    // Both must hold: the alert is still a child controller of the host and its view still sits in
    // a hierarchy.
    bool onShow(TavroAlertView& alert) const {
        const auto& children = host_->childViewControllers();
        return std::find_if(children.begin(), children.end(),
                            [&](const auto& c) { return c.get() == &alert; }) != children.end() &&
               alert.view()->superview() != nullptr;
    }
    kit::testing::Driver& driver() { return sim_->driver(); }

    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<HostScreen> host_;
};

}  // namespace

// Worked example: if measured were 33.6, T = 34 + 10 = 44, windowHeight = 275 - (90 - 44) = 229,
// and y0 = 132.
TEST_F(AccountAlertTest, TheAccountPromptShrinksToItsMessageAndLaysOutFieldCaptionAndButton) {
    auto alert = accountPrompt("Ab12345x");
    const double measured = kit::Font::named("HelveticaNeue", 14).sizeOfText(kAccountMessage, 216).height;
    // Below 80 points, T = ceil(measured) + 10 is at most 90, so the prompt takes the shrinking
    // layout rather than the full 90.
    ASSERT_LT(measured, 80);
    const double T = std::ceil(measured) + 10;
    EXPECT_EQ(alert->textHeight(), T);
    // 190 and 90 are the full window and text heights seen again below; the window loses whatever
    // the text does not use.
    EXPECT_EQ(alert->windowHeight(), 190 + 40 + 45 - (90 - T));
    const double y0 = T + 88;
    EXPECT_EQ(alert->txt()->frame(), kit::Rect(82, y0, 120, 30));
    EXPECT_EQ(alert->labelPassWord()->frame(), kit::Rect(12, y0, 72, 30));
    EXPECT_EQ(alert->labelText()->frame(), kit::Rect(12, y0 - 35, 216, 30));
    EXPECT_EQ(alert->buttons().at(0)->frame(), kit::Rect(12, y0 + 40, 216, 35));
    EXPECT_EQ(alert->contentView()->frame(), kit::Rect(0, 14, 240, alert->windowHeight()));
    EXPECT_EQ(alert->labelTitle()->frame(), kit::Rect(12, 10, 216, 40));
    // It comes in 100 points above the middle of the screen, then settles there, over a shade
    // at 0.7.
    EXPECT_EQ(alert->view()->frame(),
              kit::Rect((375 - 240) / 2.0, 667 / 2.0 - 100, 240, alert->windowHeight()));
    EXPECT_DOUBLE_EQ(alert->view()->alpha(), 1);
    driver().advance(0.2);
    EXPECT_EQ(alert->view()->frame(),
              kit::Rect((375 - 240) / 2.0, (667 - alert->windowHeight()) / 2, 240, alert->windowHeight()));
    EXPECT_DOUBLE_EQ(alert->shadowView()->alpha(), 0.7);
    EXPECT_EQ(alert->shadowView()->frame(), kit::Rect(0, 0, 375, 667));
    // The edit style's blue on the field's border and the button.
    EXPECT_EQ(alert->txt()->borderColor(), kit::Color::rgb(40, 102, 191));
    EXPECT_EQ(alert->buttons().at(0)->backgroundColor(), kit::Color::rgb(40, 102, 191));
    EXPECT_TRUE(driver().sees("登录账号：ov00000001"));
    EXPECT_TRUE(driver().sees("登录密码："));
    EXPECT_TRUE(driver().sees("Ab12345x"));

    // The layout values belong to all alerts: a new one sets them anew, and the panel on show
    // takes them the next time it is placed.
    const auto second = TavroAlertView::make();
    // The first alert now reports the defaults restored by creating the second one.
    EXPECT_EQ(alert->windowHeight(), 190);
    EXPECT_EQ(alert->textHeight(), 90);
    // Calling the delegate method directly re-places the content view, which then takes the reset
    // height of 190.
    alert->textFieldDidBeginEditing(*alert->txt());
    EXPECT_EQ(alert->contentView()->frame().height(), 190);
}

TEST_F(AccountAlertTest, ALongMessageKeepsTheFullHeightAndBlankTitlesShowNothing) {
    auto alert = TavroAlertView::make();
    // Title and caption are only whitespace, and the message is far too long to shrink.
    alert->showEdit(host_, "   \n",
                    std::string(40, 'x') + std::string(200, ' ') + std::string(300, 'y') + kAccountMessage +
                        kAccountMessage + kAccountMessage,
                    "  ", "", 0);
    // An oversized message keeps the full 90 and 190 instead of growing past them.
    EXPECT_EQ(alert->textHeight(), 90);
    EXPECT_EQ(alert->windowHeight(), 190);
    EXPECT_EQ(alert->labelTitle()->text(), "");
    EXPECT_EQ(alert->labelText()->text(), "");
    EXPECT_EQ(alert->labelPassWord()->text(), "");
    EXPECT_TRUE(alert->buttons().empty());
    // No button and no time limit: nothing closes it.
    driver().advance(600);
    EXPECT_TRUE(onShow(*alert));
}

TEST_F(AccountAlertTest, ThePasswordFieldTakesTwentyCharactersOfLettersDigitsAndFourSigns) {
    auto alert = accountPrompt("");
    auto& field = *alert->txt();
    ASSERT_TRUE(driver().tap(&field));
    struct Case {
        std::string typed;
        bool taken;
    } cases[] = {
        {"abc-_@&XYZ09", true}, {" ", false},     {".", false},
        {"密", false},          {"ab cd", false}, {"12345678", true},
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(driver().type(c.typed));
        if (c.taken) expected += c.typed;
        EXPECT_EQ(field.text(), expected);
    }
    // The accepted cases add up to 12 + 8 = 20 characters, exactly the cap.
    ASSERT_EQ(field.text().size(), 20u);
    ASSERT_TRUE(driver().type("z"));  // a 21st character
    EXPECT_EQ(field.text().size(), 20u);
    // Replacing 3 selected characters of the 20 by 3 others keeps it at 20.
    EXPECT_TRUE(alert->shouldChangeCharactersInRange(field, 5, 3, "xyz"));
    EXPECT_FALSE(alert->shouldChangeCharactersInRange(field, 5, 3, "wxyz"));
    // Deleting is always allowed.
    EXPECT_TRUE(alert->shouldChangeCharactersInRange(field, 19, 1, ""));
}

TEST_F(AccountAlertTest, EditingMasksThePasswordAndLiftsThePanelUntilItEnds) {
    auto alert = accountPrompt("Ab12345x");
    EXPECT_FALSE(alert->txt()->isSecureTextEntry());
    // Tapping begins editing, which turns on secure entry and moves the content view up by 80,
    // from 14 to -66.
    ASSERT_TRUE(driver().tap(alert->txt().get()));
    EXPECT_TRUE(alert->txt()->isSecureTextEntry());
    EXPECT_EQ(alert->contentView()->frame().y(), 14 - 80);
    EXPECT_FALSE(driver().sees("Ab12345x"));
    alert->txt()->resignFirstResponder();
    EXPECT_EQ(alert->contentView()->frame().y(), 14);
    // Ending the edit lowers the panel again, but the field stays masked.
    EXPECT_TRUE(alert->txt()->isSecureTextEntry());
}

TEST_F(AccountAlertTest, AButtonRunsItsActionOnceAndThenClosesTheAlertEvenAfterShowingANewOne) {
    int runs = 0;
    std::shared_ptr<TavroAlertView> next;
    auto alert = accountPrompt("Ab12345x", [&] {
        ++runs;
        // The action opens a second prompt while the first is still closing.
        next = accountPrompt("again");
    });
    ASSERT_TRUE(driver().tap("确认")) << driver().lastError();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alert->isClosed());
    driver().advance(0.2);
    EXPECT_FALSE(onShow(*alert));
    ASSERT_TRUE(next);
    EXPECT_TRUE(onShow(*next));
    EXPECT_TRUE(driver().sees("again"));
    // The new one closes on its own button as well.
    ASSERT_TRUE(driver().tap("确认")) << driver().lastError();
    driver().advance(0.2);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onShow(*next));

    // A button added without an action does nothing; a close button closes.
    auto plain = TavroAlertView::make();
    plain->addButton("无动作");
    // "关闭" is passed as the close button's title.
    plain->showTitle(host_, "标题", "消息", "", 0, "关闭", TavroAlertView::kInfo);
    ASSERT_TRUE(driver().tap("无动作"));
    EXPECT_FALSE(plain->isClosed());
    ASSERT_TRUE(driver().tap("关闭"));
    EXPECT_TRUE(plain->isClosed());
}

// Buttons hold their target while the alert shows and let it go when it closes, so a closed alert
// (whose close button's target is the alert itself) is released; an alert holds its screen only
// weakly, so one that is never closed goes with its screen.
TEST_F(AccountAlertTest, AClosedAlertIsReleasedAndAnAlertLeftOpenGoesWithItsScreen) {
    struct Counter {
        int* presses;
        // Counts through a raw pointer into the test's local presses, which outlives every use
        // here.
        void press() { ++*presses; }
    };
    int presses = 0;
    std::weak_ptr<Counter> target;
    std::weak_ptr<TavroAlertView> closed;
    {
        auto alert = TavroAlertView::make();
        // Nobody but the button holds the target.
        auto counter = std::make_shared<Counter>(Counter{&presses});
        target = counter;
        // The button is the only owner of counter once this scope ends.
        alert->addButton("计数", counter, &Counter::press);
        // The close button's target is the alert itself.
        alert->showTitle(host_, "标题", "消息", "", 0, "关闭", TavroAlertView::kInfo);
        closed = alert;
    }
    // Tapping a button runs its action and also closes the alert, so both the alert and its target
    // are released after the hide settles.
    ASSERT_TRUE(driver().tap("计数"));
    EXPECT_EQ(presses, 1);
    driver().advance(0.2);
    EXPECT_TRUE(closed.expired());
    EXPECT_TRUE(target.expired());

    {
        auto alert = TavroAlertView::make();
        alert->showTitle(host_, "标题", "消息", "", 0, "关闭", TavroAlertView::kInfo);
        closed = alert;
    }
    ASSERT_TRUE(driver().tap("关闭"));
    driver().advance(0.2);
    EXPECT_TRUE(closed.expired());

    // An alert that is never closed (the network notice) goes with its screen.
    auto screen = std::make_shared<HostScreen>();
    std::weak_ptr<HostScreen> gone = screen;
    {
        auto notice = TavroAlertView::make();
        // This screen is never launched; the alert attaches to it directly.
        notice->showEdit(screen, "提示", "网络不可用，请检查网络后重新启动", "", "", 0);
        closed = notice;
    }
    EXPECT_FALSE(closed.expired());  // held by its screen while it shows
    screen.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(closed.expired());
}

TEST_F(AccountAlertTest, StylesColourFieldsAndButtons) {
    struct Case {
        long long style;
        std::optional<kit::Color> color;
        kit::Color title;
    } cases[] = {
        {TavroAlertView::kSuccess, kit::Color::rgb(34, 181, 115), kit::Color::whiteColor()},
        {TavroAlertView::kWarning, kit::Color::rgb(255, 209, 16), kit::Color::black()},
        {9, std::nullopt, kit::Color::whiteColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        auto alert = TavroAlertView::make();
        auto field = alert->addTextField();
        auto button = alert->addButton("好");
        alert->showTitle(host_, "标题", "消息", "", 0, "", c.style);
        EXPECT_EQ(button->titleColor(), c.title);
        EXPECT_EQ(button->backgroundColor(), c.color.value_or(kit::Color::clear()));
        EXPECT_EQ(field->borderColor(), c.color.value_or(kit::Color::black()));
        // Each case is hidden and settled before the next one is shown.
        alert->hideView();
        driver().advance(0.2);
    }
}

TEST_F(AccountAlertTest, ADurationClosesTheAlertUnlessALaterOneTookTheTimer) {
    auto first = TavroAlertView::make();
    first->showTitle(host_, "一", "消息", "", 2, "", TavroAlertView::kNotice);
    // 2.1 seconds passes the 2 second duration.
    driver().advance(2.1);
    EXPECT_TRUE(first->isClosed());

    auto second = TavroAlertView::make();
    second->showTitle(host_, "二", "消息", "", 2, "", TavroAlertView::kNotice);
    driver().advance(1);
    auto third = TavroAlertView::make();
    // Shown at t = 1 with 5 seconds, this replaces the second alert's timer, so the second stays
    // open at t = 2.5 although its own 2 seconds have run out.
    third->showTitle(host_, "三", "消息", "", 5, "", TavroAlertView::kNotice);
    driver().advance(1.5);
    EXPECT_FALSE(second->isClosed());  // its timer was replaced
    // t = 6.1, which is 5.1 seconds after the third alert appeared.
    driver().advance(3.6);
    EXPECT_TRUE(third->isClosed());
    second->hideView();
    driver().advance(0.2);
    EXPECT_FALSE(onShow(*second));
    EXPECT_FALSE(onShow(*third));

    auto tapOut = TavroAlertView::make();
    tapOut->setShouldDismissOnTapOutside(true);
    tapOut->showTitle(host_, "四", "消息", "", 0, "", TavroAlertView::kNotice);
    // x = 10 lies left of the panel's 67.5 edge, so the tap lands outside it.
    ASSERT_TRUE(driver().tapAt({10, 600}));
    EXPECT_TRUE(tapOut->isClosed());

    // A sound that cannot be read leaves no player: the log says so.
    auto silent = TavroAlertView::make();
    silent->setSoundURL("file:///nonexistent/ding.wav");
    // An unreadable URL creates no player at all.
    EXPECT_FALSE(silent->audioPlayer());
    silent->showTitle(host_, "五", "消息", "", 0, "", TavroAlertView::kNotice);
    EXPECT_TRUE(kit::Log::capturedContains("You need to set your sound file first"));
}

TEST_F(AccountAlertTest, ASoundIsPlayedAsTheAlertShows) {
    kit::AudioSimulation::reset();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ovidra-alert-" + std::to_string(::getpid()) + ".wav"))
            .string();
    ASSERT_TRUE(kit::WavFile::write(path, kit::Samples(800, 1000)));
    auto alert = TavroAlertView::make();
    alert->setSoundURL("file://" + path);
    // The file is deleted before showing, so playback relies on the player setSoundURL already
    // built.
    std::filesystem::remove(path);
    ASSERT_TRUE(alert->audioPlayer());
    alert->showTitle(host_, "提示", "消息", "", 0, "", TavroAlertView::kNotice);
    driver().advance(0.2);
    // The simulated audio device records what was played, so at least one playback must show up
    // here.
    EXPECT_FALSE(kit::AudioSimulation::device()->played().empty());
    EXPECT_FALSE(kit::Log::capturedContains("You need to set your sound file first"));
}
