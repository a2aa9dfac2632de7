// Feedback: the checks before sending, the record the feedback service receives, and what the
// user sees of the outcome.
#include <gtest/gtest.h>

#include "SupportFixture.h"
#include "kit/net/Reachability.h"
#include "kit/ui/ProgressHUD.h"
#include "support/FeedbackViewController.h"
#include "ui/QQButton.h"

namespace {

// Gives each test the steps of a user on the feedback screen. write focuses the text view and
// types, send taps "提交" and waits for the outcome, and received reads back the records the
// feedback service has stored so far.
class FeedbackTest : public support_test::SupportFixture {
protected:
    std::shared_ptr<FeedbackViewController> openFeedback() { return open<FeedbackViewController>(); }
    void write(const std::string& text) {
        // write acts on whatever screen is on top, so it fails at once if that is not the feedback
        // screen rather than typing somewhere else.
        auto* screen = dynamic_cast<FeedbackViewController*>(driver().topScreen());
        ASSERT_NE(screen, nullptr);
        // The tap happens even for empty text, so the empty case still has a focused text view
        // whose keyboard the send must dismiss.
        ASSERT_TRUE(driver().tap(screen->feedbackContentView().get())) << driver().lastError();
        if (!text.empty()) {
            ASSERT_TRUE(driver().type(text)) << driver().lastError();
        }
    }
    // Sends and waits until the answer, if any, has reached the screen.
    void send() {
        tap("提交");
        ASSERT_TRUE(settle());
    }
    // The service's list only grows during a test, so tests compare its size with an earlier count
    // instead of expecting a fixed number.
    nlohmann::json received() { return admin({"feedback"})["feedback"]; }
};

}  // namespace

// The cases put the length limit between four and five characters. "四个汉字" is refused as too short,
// while both five-character messages, Chinese or ASCII, are posted.
TEST_F(FeedbackTest, MessagesTooShortOrEmptyAreNotSent) {
    struct Case {
        const char* message;
        const char* notice;
        bool posted;
    } cases[] = {
        {"", "您输入的文字不能为空", false},
        {"四个汉字", "您输入的文字太短", false},  // four UTF-16 units
        {"五个汉字呢", "提交成功，O(∩_∩)O谢谢", true},
        {"abcde", "提交成功，O(∩_∩)O谢谢", true},
    };
    auto feedback = openFeedback();
    // posts is a running total because received() keeps the posts of earlier cases. After the two
    // refused cases it stays 0, then becomes 1 and 2.
    std::size_t posts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Clears the text left by the previous case, so each message is judged alone.
        feedback->feedbackContentView()->setText("");
        write(c.message);
        send();
        EXPECT_EQ(hud(), c.notice);
        if (c.posted) ++posts;
        EXPECT_EQ(received().size(), posts);
        EXPECT_FALSE(feedback->feedbackContentView()->isFirstResponder()) << "the keyboard goes";
        // 2.1 s is just past the 2 s a notice stays, so the notice must be gone afterwards.
        driver().advance(2.1);  // each notice shows for 2 s
        EXPECT_EQ(hud(), "");
    }
}

// Only the case with both phone and name adds contact and remark. With one of them stored, the
// record holds the content alone.
TEST_F(FeedbackTest, TheRecordCarriesPhoneAndNameOnlyWhenBothAreStored) {
    struct Case {
        bool phone, name;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.phone) + std::to_string(c.name));
        useDevice("375x667");
        if (c.phone) store().set(kUserTelPhone, identity_test::kTel);
        if (c.name) store().set(kUserName, identity_test::kName);
        // The count is taken before opening, so the check covers only this case's post.
        const std::size_t before = received().size();
        openFeedback();
        write("扫码签到后没有到账");
        send();
        ASSERT_EQ(received().size(), before + 1);
        nlohmann::json expected = {{"content", "扫码签到后没有到账"}};
        if (c.phone && c.name) {
            expected["contact"] = {{"手机", identity_test::kTel}};
            expected["remark"] = {{"姓名", identity_test::kName}};
        }
        EXPECT_EQ(received().back(), expected);
        // Also checks that the posting used the configured statistics app key.
        EXPECT_EQ(kit::FeedbackClientSimulation::appKey(), kit::Config::shared().text("statisticsAppKey"));
    }
}

TEST_F(FeedbackTest, SentFeedbackClearsTheMessageAndAFailedOneKeepsIt) {
    auto feedback = openFeedback();
    // The reply is held until release, which leaves time to see the in-progress notice.
    scriptHeld("feedback/post", sandbox::ScriptedReply::json(R"({"ok":true})"));
    write("希望增加夜间模式");
    tap("提交");
    // Waits until the request has reached the service before reading the notice, so the notice
    // belongs to this post.
    ASSERT_TRUE(waitForRequests("feedback/post", 1));
    EXPECT_EQ(hud(), "正在提交，请稍后...");
    release("feedback/post");
    EXPECT_EQ(hud(), "提交成功，O(∩_∩)O谢谢");
    EXPECT_EQ(feedback->feedbackContentView()->text(), "");
    EXPECT_EQ(feedback->placeholderLabel()->text(), "给我们点宝贵意见吧");

    // The service refuses a post under another app's key; then the service is gone altogether.
    kit::Config::shared().set("statisticsAppKey", "someone-else");
    openFeedback();
    write("第二条意见");
    send();
    EXPECT_EQ(hud(), "提交失败，请重试");
    EXPECT_EQ(driver().topScreen()->className(), "FeedbackViewController");
    // The freshly opened screen is the top of the root stack. feedback is the earlier screen.
    auto again = std::dynamic_pointer_cast<FeedbackViewController>(rootStack()->topViewController());
    EXPECT_EQ(again->feedbackContentView()->text(), "第二条意见");
    EXPECT_EQ(again->placeholderLabel()->text(), "");
    // The second failure comes from no service at all. The same text is sent again and is still
    // kept afterwards.
    server().stop();
    send();
    EXPECT_EQ(hud(), "提交失败，请重试");
    EXPECT_EQ(again->feedbackContentView()->text(), "第二条意见");
}

TEST_F(FeedbackTest, WithoutNetworkNothingIsPosted) {
    auto feedback = openFeedback();
    write("没有网络时提交");
    // Reachability is forced off and the run loop drained, so the app has seen the change before
    // the send.
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    driver().runUntilIdle();
    // An alert may or may not appear when the network goes. If one shows, its first button closes
    // it so it does not block the tap on send.
    if (auto alert = driver().visibleAlert()) answer(alert->buttons.front());  // the app's own word on it
    send();
    EXPECT_EQ(hud(), "网络无连接，请检查");
    EXPECT_TRUE(kit::FeedbackClientSimulation::postedRecords().empty());
    EXPECT_EQ(feedback->feedbackContentView()->text(), "没有网络时提交");
}

// Going back while the post is held removes the progress notice with the screen. The reply
// released afterwards shows no notice, and the main screen stays on top.
TEST_F(FeedbackTest, LeavingWhilePostingTakesTheNoticeAlongAndTheLateAnswerReachesNoOne) {
    openFeedback();
    auto held = sandbox::ScriptedReply::json(R"({"ok":true})");
    scriptHeld("feedback/post", held);
    write("提交时离开页面");
    tap("提交");
    ASSERT_TRUE(waitForRequests("feedback/post", 1));
    EXPECT_EQ(hud(), "正在提交，请稍后...");
    ASSERT_TRUE(driver().back());
    EXPECT_EQ(hud(), "");
    release("feedback/post");
    EXPECT_EQ(hud(), "");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

// The text view sits at x 9, y 73, 18 narrower than the screen: 357 wide on 375x667 and 302 on
// 320x480. Its height is 150 or 108, and the send button is 5 below it.
TEST_F(FeedbackTest, LayoutOnBothPhonesAndTheKeyboardGoesOnATouchBeside) {
    struct Case {
        const char* device;
        double textHeight;
    } cases[] = {{"375x667", 150}, {"320x480", 108}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        auto feedback = openFeedback();
        EXPECT_EQ(feedback->titleLabel()->text(), "意见反馈");
        const auto& text = *feedback->feedbackContentView();
        EXPECT_EQ(text.frame(), kit::Rect(9, 73, feedback->view()->bounds().width() - 18, c.textHeight));
        EXPECT_DOUBLE_EQ(feedback->sendButton()->frame().y(), text.frame().maxY() + 5);
        expectShotDraws(std::string("feedback_") + c.device);
        write("有一个建议");
        EXPECT_TRUE(text.isFirstResponder());
        // A tap 100 points below the text view, outside it, has to dismiss the keyboard.
        ASSERT_TRUE(driver().tapAt({20, text.frame().maxY() + 100}));
        EXPECT_FALSE(text.isFirstResponder());
        expectShotDraws(std::string("feedback_typed_") + c.device);
    }
}
