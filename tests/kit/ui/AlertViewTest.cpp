/*
 * Unit tests for AlertView and BlockAlert, checking how they sit alongside ProgressHUD and
 * keyboard input on a 375×667 key window. Alerts live in global state: one is visible, the rest
 * wait in pendingAlerts, and TearDown clears that state along with the HUD. A delegate is held
 * through a weak_ptr and hears a click and then a dismissal. A block alert instead takes a
 * callback with the button index. The cancel title, when given, is index 0 and the other titles
 * follow it; with no cancel title, cancelButtonIndex is -1.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/ui/AlertView.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

namespace {

class AlertViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
    }
    // The alert queue and the HUD are static, so without this an alert left standing by one test
    // would cover the next one.
    void TearDown() override {
        kit::AlertView::removeAll();
        kit::ProgressHUD::reset();
    }
    // The centre of the on-show button with this title, in window coordinates.
    kit::Point buttonCentre(const std::string& title) {
        auto overlay = kit::AlertView::visibleAlert()->overlayView();
        // Walks the overlay depth first for an "AlertButton" view that shows the title. Its centre
        // is converted with a nullptr target, giving window coordinates for window->tap.
        std::function<kit::View*(kit::View&)> find = [&](kit::View& v) -> kit::View* {
            if (v.className() == "AlertButton" && v.visibleText() == title) return &v;
            for (auto& s : v.subviews())
                if (auto* f = find(*s)) return f;
            return nullptr;
        };
        kit::View* button = find(*overlay);
        EXPECT_NE(button, nullptr) << title;
        // A missing button fails the test through EXPECT and returns a default point rather than
        // crashing.
        return button ? button->convertPoint(button->bounds().center(), nullptr) : kit::Point{};
    }
    std::shared_ptr<kit::Window> window;
};

// Records each call as text with the alert's tag and index, so both the order and the values can
// be compared in one vector.
struct Recorder : kit::AlertViewDelegate {
    void alertView(kit::AlertView& alert, int index) override {
        events.push_back("clicked " + std::to_string(alert.tag()) + " " + std::to_string(index));
    }
    void alertViewDidDismiss(kit::AlertView& alert, int index) override {
        events.push_back("dismissed " + std::to_string(alert.tag()) + " " + std::to_string(index));
    }
    std::vector<std::string> events;
};

// addButtonWithTitle returns the index the new button gets, which equals the count of buttons
// already there. For "取消" plus three others, that is 4.
TEST_F(AlertViewTest, ButtonIndicesStartWithTheCancelButton) {
    struct Case {
        std::string cancel;
        std::vector<std::string> others;
        int cancelIndex;
        std::vector<std::string> order;
    } cases[] = {
        {"取消", {"确定"}, 0, {"取消", "确定"}},
        {"确定", {}, 0, {"确定"}},
        {"", {"退出检测", "重新检测"}, -1, {"退出检测", "重新检测"}},
        {"取消", {"一", "二", "三"}, 0, {"取消", "一", "二", "三"}},
    };
    for (auto& c : cases) {
        auto alert = kit::AlertView::make("温馨提示", "m", c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->buttonTitles(), c.order);
        EXPECT_EQ(alert->addButtonWithTitle("more"), static_cast<int>(c.order.size()));
    }
}

TEST_F(AlertViewTest, DelegateHearsTheClickThenTheDismissalAndAGoneDelegateIsNotCalled) {
    auto recorder = std::make_shared<Recorder>();
    auto alert = kit::AlertView::show("温馨提示", "该功能需进行实名认证，是否继续？", {"取消", "确定"},
                                      std::weak_ptr<Recorder>(recorder), 7);
    EXPECT_TRUE(alert->isVisible());
    ASSERT_NE(alert->overlayView(), nullptr);
    EXPECT_EQ(alert->overlayView()->window(), window.get());

    // A real tap on the "确定" button goes through the window's touch delivery.
    window->tap(buttonCentre("确定"));
    // The click comes before the dismissal. Afterwards the overlay is gone and the window has no
    // subviews left.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"clicked 7 1", "dismissed 7 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->overlayView(), nullptr);
    EXPECT_EQ(window->subviews().size(), 0u);

    // dismissWithClickedButtonIndex does not count as a click.
    recorder->events.clear();
    auto second = kit::AlertView::show("t", "m", {"OK"}, std::weak_ptr<Recorder>(recorder), 8);
    second->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"dismissed 8 0"}));

    auto third = kit::AlertView::show("t", "m", {"OK"}, std::weak_ptr<Recorder>(recorder), 9);
    // This drops the only strong reference, so the alert's weak_ptr to the delegate expires.
    recorder.reset();
    third->pressButton(0);  // must not reach the gone delegate
    EXPECT_FALSE(third->isVisible());
}

// pendingAlerts counts the visible alert as well, hence 3 while the first is showing. The third
// alert has no block, so only 100 + 0 and 200 + 1 are recorded.
TEST_F(AlertViewTest, OneAlertAtATimeTheRestQueuedInOrder) {
    std::vector<int> answered;
    auto first =
        kit::BlockAlert::show("温馨提示", "one", "确定", {}, [&](int i) { answered.push_back(100 + i); });
    auto second = kit::BlockAlert::show("温馨提示", "two", "取消", {"确定"},
                                        [&](int i) { answered.push_back(200 + i); });
    auto third = kit::BlockAlert::show("温馨提示", "three", "确定");
    EXPECT_EQ(kit::AlertView::visibleAlert(), first);
    EXPECT_EQ(kit::AlertView::pendingAlerts().size(), 3u);
    first->show();  // showing again does not queue it twice
    EXPECT_EQ(kit::AlertView::pendingAlerts().size(), 3u);

    // A press on a waiting alert does nothing.
    second->pressButton(1);
    EXPECT_TRUE(answered.empty());

    first->pressButton(0);
    EXPECT_EQ(kit::AlertView::visibleAlert(), second);
    ASSERT_NE(second->overlayView(), nullptr);
    second->pressButton(1);
    EXPECT_EQ(kit::AlertView::visibleAlert(), third);
    third->pressButton(0);
    EXPECT_EQ(kit::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(answered, (std::vector<int>{100, 201}));
}

// The second press finds the alert already gone, so the block runs once. The alert shown from
// inside the block becomes visible after the first one leaves.
TEST_F(AlertViewTest, BlockRunsOnceAndAnAlertShownFromItComesAfter) {
    int runs = 0;
    std::shared_ptr<kit::AlertView> followUp;
    auto alert =
        kit::BlockAlert::make("温馨提示", "账号",
                              [&](int index) {
                                  runs++;
                                  EXPECT_EQ(index, 0);  // no cancel title: the first other title is 0
                                  followUp = kit::BlockAlert::show("温馨提示", "密码不能为空", "确定");
                              },
                              "", {"确认"});
    EXPECT_FALSE(alert->isVisible());  // make() does not show
    alert->show();
    alert->pressButton(0);
    alert->pressButton(0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(kit::AlertView::visibleAlert(), followUp);
}

// Default has no field. The plain and secure styles have one field, secure only in the secure
// style. Login has two, with only the second secure. An index one past the last field gives
// nullptr.
TEST_F(AlertViewTest, StylesWithTextFieldsTakeTypingFromTheFirstField) {
    struct Case {
        kit::AlertViewStyle style;
        std::vector<bool> secure;
    } cases[] = {
        {kit::AlertViewStyle::Default, {}},
        {kit::AlertViewStyle::PlainTextInput, {false}},
        {kit::AlertViewStyle::SecureTextInput, {true}},
        {kit::AlertViewStyle::LoginAndPasswordInput, {false, true}},
    };
    for (auto& c : cases) {
        auto alert = kit::AlertView::make("账号设置", "", "取消", {"确认"});
        alert->setAlertViewStyle(c.style);
        ASSERT_EQ(alert->numberOfTextFields(), static_cast<int>(c.secure.size()));
        for (std::size_t i = 0; i < c.secure.size(); ++i)
            EXPECT_EQ(alert->textFieldAtIndex(static_cast<int>(i))->isSecureTextEntry(), c.secure[i]);
        EXPECT_EQ(alert->textFieldAtIndex(static_cast<int>(c.secure.size())), nullptr);
    }

    auto login = kit::AlertView::make("登录", "", "取消", {"确认"});
    login->setAlertViewStyle(kit::AlertViewStyle::LoginAndPasswordInput);
    std::string typed;
    // Reads field 0 at the moment the button is pressed, so it sees whatever was typed after
    // show().
    login->setClickHandler([&](kit::AlertView& a, int) { typed = a.textFieldAtIndex(0)->text(); });
    login->show();
    auto field = login->textFieldAtIndex(0);
    EXPECT_EQ(field->window(), window.get());
    // Showing the alert makes its first field the first responder.
    EXPECT_EQ(window->firstResponder(), field.get());
    field->insertText("zhang");
    login->pressButton(1);
    EXPECT_EQ(typed, "zhang");
    EXPECT_EQ(window->firstResponder(), nullptr);  // the keyboard goes with the alert
}

TEST_F(AlertViewTest, AlertStaysAboveTheHud) {
    kit::ProgressHUD::show("加载中");
    auto alert = kit::BlockAlert::show("温馨提示", "m", "确定");
    kit::ProgressHUD::show("再次加载");  // a HUD shown later still goes beneath the alert
    ASSERT_GE(window->subviews().size(), 2u);
    // The back of subviews is the frontmost view, so the alert overlay lies over the HUD.
    EXPECT_EQ(window->subviews().back(), alert->overlayView());
    EXPECT_EQ(window->subviews().front(), kit::ProgressHUD::overlayView());
}

// An alert on show holds the keyboard: keys reach its own fields or nothing, never a field
// beneath it, whatever kind of alert it is; once it goes, the field beneath takes keys again.
TEST_F(AlertViewTest, KeysTypedWhileAnAlertStandsNeverReachTheFieldBeneath) {
    // Each case shows an alert over a focused field that already holds "000000". The same keys are
    // then sent: "1", Backspace, "23", Return and Escape.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<kit::AlertView>()> show;
        const char* alertFieldText;  // nullptr: the alert has no field
    } cases[] = {
        {"plain", [] { return kit::AlertView::show("温馨提示", "密码不正确", {"确定"}); }, nullptr},
        {"block", [] { return kit::BlockAlert::show("温馨提示", "密码不正确", "确定", {}, [](int) {}); },
         nullptr},
        {"with a field",
         [] {
             auto alert = kit::AlertView::make("账号设置", "", "取消", {"确认"});
             alert->setAlertViewStyle(kit::AlertViewStyle::SecureTextInput);
             alert->show();
             return alert;
         },
         "23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto beneath = std::make_shared<kit::TextField>(kit::Rect(10, 100, 200, 40));
        window->addSubview(beneath);
        ASSERT_TRUE(beneath->becomeFirstResponder());
        ASSERT_TRUE(window->typeText("000000"));

        auto alert = c.show();
        window->typeText("1");
        window->pressKey(kit::Window::Key::Backspace);
        window->typeText("23");
        window->pressKey(kit::Window::Key::Return);
        window->pressKey(kit::Window::Key::Escape);
        EXPECT_EQ(beneath->text(), "000000");
        if (c.alertFieldText) {
            // The Backspace removed the "1", leaving "23" in the alert's own field.
            EXPECT_EQ(alert->textFieldAtIndex(0)->text(), c.alertFieldText);
        } else {
            // An alert without fields takes keyboard input away from everything, so typing reports
            // failure.
            EXPECT_EQ(window->keyboardInput(), nullptr);
            EXPECT_FALSE(window->typeText("4"));
            EXPECT_TRUE(beneath->isFirstResponder());  // the keys wait for the alert to go
        }

        alert->pressButton(0);
        // The test asks the field beneath to take focus again before typing into it.
        ASSERT_TRUE(beneath->becomeFirstResponder());
        EXPECT_TRUE(window->typeText("9"));
        // The new key is appended to the six zeros typed before the alert appeared.
        EXPECT_EQ(beneath->text(), "0000009");
        beneath->removeFromSuperview();
    }
}

}  // namespace
