// The security mailbox against the sandbox operator: binding with a GUID made from the local time,
// changing with the kept GUID, the checks before sending, the answers and the hand-over to the
// main tab screen.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/AmendEmailViewController.h"
#include "identity/EmailViewController.h"
#include "kit/foundation/RunLoop.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

constexpr const char* kMailPath = "Appapi/Security/addSeqEmail";
constexpr const char* kBindPlaceholder = "邮箱账号:example@mail.com";
constexpr const char* kOldPlaceholder = "请输入您的安全邮箱";
constexpr const char* kNewPlaceholder = "请输入您的新安全邮箱";
constexpr const char* kSent = "邮件将在60秒内发送至您的邮箱,请注意查收";
constexpr const char* kAddress = "me@example.com";
// 2024-03-15 12:00:00 in Shanghai, the device's zone, and the GUID of that second: the upper-case
// MD5 of "2024-03-15-12-00-00".
constexpr double kNoon = 1710475200;
constexpr const char* kNoonGuid = "044A48B44D660C7C09F9E15FDD8D8EF1";

// Drives the two security-mailbox screens against the sandbox operator. SetUp fills the store with
// the user's identity and login, and it resets the operator to no mailbox. TearDown detaches the
// clock so later tests do not see the shifted time.
class EmailTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        // The local time follows the virtual clock, from noon on.
        EmailViewController::setCurrentTimeSource([] { return kNoon + kit::RunLoop::main().now(); });
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserTelPhone, kTel);
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
        // Each test starts unbound with an empty operator GUID unless it calls operatorKnows
        // again.
        operatorKnows(sandbox::MailboxState::None, "");
    }
    void TearDown() override {
        EmailViewController::setCurrentTimeSource({});
        IdentityFixture::TearDown();
    }

    // Rewrites the operator's record for the user. Only the Bound state gets a stored address, in
    // mixed case, which the change test uses to show that the old address is compared letter for
    // letter.
    void operatorKnows(sandbox::MailboxState mailbox, const std::string& guid) {
        operatorKnowsIdentity([&](sandbox::IdentityRecord& record) {
            record.mailbox = mailbox;
            record.guid = guid;
            record.email = mailbox == sandbox::MailboxState::Bound ? "Me@Example.com" : "";
        });
    }
    // Read from the server's script, this counts every attempt since the fixture began, refused
    // ones included, so tests compare against a count taken earlier.
    std::vector<sandbox::ReceivedRequest> sent() { return server().script().requestsFor(kMailPath); }
    // Presses the button and waits until the answer has been acted on (or nothing was sent).
    void submit(const std::string& button) {
        // The count is taken before the tap so the wait below asks for exactly one more request.
        const std::size_t before = sent().size();
        tap(button);
        // A press that fails a local check (empty field, wrong old address, offline) never shows
        // the sending notice, so returning here avoids waiting for a request that will not come.
        if (hud() != "正在发送...") return;
        ASSERT_TRUE(waitForRequests(kMailPath, before + 1));
        // Every answer takes the sending notice away first.
        ASSERT_TRUE(waitFor([&] { return hud() != "正在发送..."; }));
    }
    // Traces the one-second delay. At 0.9 s nothing is presented; at 1.1 s the main tab screen is
    // on top and the notice still shows; after 2 s more, 3.1 s in all, it is gone.
    void expectMainTabsAfterOneSecond(kit::ViewController& screen) {
        driver().advance(0.9);
        EXPECT_FALSE(screen.presentedViewController());
        driver().advance(0.2);
        EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
        ASSERT_TRUE(screen.presentedViewController());
        EXPECT_EQ(hud(), kSent);  // the notice stays 3 seconds, over the new screen
        driver().advance(2);
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
    }
};

}  // namespace

TEST_F(EmailTest, BindingSendsANewGuidAndKeepsItWithTheAddressOnceAccepted) {
    auto bind = open<EmailViewController>();
    EXPECT_EQ(bind->titleLabel()->text(), "安全邮箱");
    EXPECT_TRUE(driver().sees(kBindPlaceholder));
    // The first press with an empty field fails locally: the alert shows, and submit returns at
    // once.
    submit("确认绑定");
    EXPECT_EQ(alertMessage(), "邮箱账号不能为空");
    answer("确定");

    typeInto(kBindPlaceholder, kAddress);
    submit("确认绑定");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // The field order is checked as a whole, sign included, so reordering the form breaks this
    // check.
    EXPECT_EQ(requests[0].names(),
              (std::vector<std::string>{"verifyString", "GUID", "email", "flag", "idcard", "sign"}));
    EXPECT_EQ(requests[0].value("GUID"), kNoonGuid);
    EXPECT_EQ(requests[0].value("email"), kAddress);
    EXPECT_EQ(requests[0].value("flag"), "1");
    EXPECT_EQ(requests[0].value("idcard"), kId);
    // Valid means the sandbox accepted the request's signature over these fields.
    EXPECT_EQ(requests[0].verdict, sandbox::Verdict::Valid);
    EXPECT_EQ(hud(), kSent);
    // The GUID and address are kept only after an accepted answer; the refusal test checks the
    // other side.
    EXPECT_EQ(stored(kUserIdtimea), kNoonGuid);
    EXPECT_EQ(stored(kUserTelEmail), kAddress);
    // The operator now waits for the mailbox to be activated under that GUID.
    EXPECT_EQ(server().withModel([](sandbox::OperatorModel& model) { return model.identity(kId)->guid; }),
              kNoonGuid);
    expectMainTabsAfterOneSecond(*bind);
}

TEST_F(EmailTest, EveryPressMakesItsGuidFromThatSecond) {
    open<EmailViewController>();
    typeInto(kBindPlaceholder, kAddress);
    const char* refusal = R"({"state":0,"message":"您已绑定安全邮箱，请使用修改功能"})";
    auto pressRefused = [&] {
        script(kMailPath, refusal);
        submit("确认绑定");
        EXPECT_EQ(alertMessage(), "您已绑定安全邮箱，请使用修改功能");
        answer("确定");
    };
    pressRefused();
    // Half a second keeps the clock inside the kNoon second, so the second press must repeat
    // kNoonGuid.
    driver().advance(0.5);
    pressRefused();  // the same second: the same GUID
    // 1.0 s in, the clock enters the next second, so the third GUID differs.
    driver().advance(0.5);
    pressRefused();  // the next second: another
    // 61 s in, another second again, so the fourth GUID differs from the third.
    driver().advance(60);
    pressRefused();  // no waiting between presses: the button is usable at once after a refusal
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].value("GUID"), kNoonGuid);
    EXPECT_EQ(requests[1].value("GUID"), kNoonGuid);
    EXPECT_NE(requests[2].value("GUID"), kNoonGuid);
    EXPECT_NE(requests[3].value("GUID"), requests[2].value("GUID"));
    for (const auto& request : requests) {
        // The GUID value is dereferenced as optional; every GUID must be 32 characters of
        // upper-case hex only.
        EXPECT_EQ(request.value("GUID")->size(), 32u);
        EXPECT_EQ(request.value("GUID")->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

TEST_F(EmailTest, TheGuidDateCarriesTheWeekBasedYear) {
    // 2024-12-30 is a Monday of the first week of 2025.
    EmailViewController::setCurrentTimeSource([] { return 1735531200.0; });
    EXPECT_EQ(EmailViewController::getDate(), "2025-12-30-12-00-00");
    EXPECT_EQ(EmailViewController::md5(EmailViewController::getDate(), kId),
              "85C24CCB076A412BF37A88387DB79168");
    // With nullopt as the second argument the result is still kNoonGuid, the same digest the
    // binding request carried.
    EXPECT_EQ(EmailViewController::md5("2024-03-15-12-00-00", std::nullopt), kNoonGuid);
}

TEST(EmailDigests, KnownDigestsInEachRoutinesCaseAndOrder) {
    struct Case {
        std::string text;
        const char* lower;  // the MD5 of the text's UTF-8 bytes
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"张三", "615db57aa314529aaa0fbe95b3e95bd3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Upper-cases the expected hex one byte at a time; the unsigned char cast keeps
        // std::toupper away from negative values.
        std::string upper = c.lower;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // md5 and md516 give the same upper-case digest with kId and with nullopt, so the second
        // argument does not change their output here.
        EXPECT_EQ(EmailViewController::md5(c.text, kId), upper);
        EXPECT_EQ(EmailViewController::md516(c.text, kId), upper);
        EXPECT_EQ(EmailViewController::md516(c.text, std::nullopt), upper);
        // getMd5_32Bit_String is the only routine checked here that answers in lower case.
        EXPECT_EQ(EmailViewController::getMd5_32Bit_String(c.text), c.lower);
    }
    // The second text comes first.
    EXPECT_EQ(EmailViewController::md5HexDigest("c", "ab"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(EmailViewController::md5HexDigest("digest", "message "), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(EmailViewController::md5HexDigest("", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Each case resets the kept GUID to a marker, removes the address, opens a fresh screen and
// terminates the sim at the end, so no case sees the previous one's screen.
TEST_F(EmailTest, BindingThatIsNotAcceptedKeepsNoGuid) {
    struct Case {
        const char* name;
        const char* body;   // nullptr: the demo operator answers
        const char* alert;  // nullptr: nothing is shown
        bool offline;
    };
    const Case cases[] = {
        {"refused", R"({"state":0,"message":"邮箱格式不正确"})", "邮箱格式不正确", false},
        {"refused without a message", R"({"state":3})", "获取失败，原因未知", false},
        {"not JSON", "<html>500</html>", nullptr, false},
        {"offline", nullptr, "网络无连接,请检查", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().set(kUserIdtimea, "EARLIERGUID");
        store().remove(kUserTelEmail);
        auto bind = open<EmailViewController>();
        typeInto(kBindPlaceholder, kAddress);
        // Connectivity is cut before the press, and the app's own notice is dismissed so that the
        // press's alert is the next one shown.
        if (c.offline) {
            kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
            driver().runUntilIdle();
            while (driver().visibleAlert()) answer("好的");  // the app's own notice
        }
        if (c.body) script(kMailPath, c.body);
        const std::size_t before = sent().size();
        submit("确认绑定");
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        } else {
            EXPECT_FALSE(driver().visibleAlert());
        }
        // The offline press sends nothing; every other case sends exactly one request.
        EXPECT_EQ(sent().size(), before + (c.offline ? 0 : 1));
        // A refusal takes the earlier GUID away; an unreadable answer or no sending leaves it.
        EXPECT_EQ(stored(kUserIdtimea),
                  std::string(c.name).starts_with("refused") ? "(none)" : "EARLIERGUID");
        EXPECT_FALSE(store().has(kUserTelEmail));
        driver().advance(2);
        // Two seconds is past the one-second hand-over, so no case leads to the main tab screen.
        EXPECT_FALSE(bind->presentedViewController());
        // Connectivity is restored before terminating so the next case starts online.
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
        sim_->terminate();
    }
}

// Binds first with kNoonGuid kept both in the store and by the operator, then walks the change
// screen through each local check before the one accepted send.
TEST_F(EmailTest, ChangingChecksTheOldAddressAndResendsTheKeptGuid) {
    operatorKnows(sandbox::MailboxState::Bound, kNoonGuid);
    store().set(kUserTelEmail, "Me@Example.com");
    store().set(kUserIdtimea, kNoonGuid);
    auto amend = open<AmendEmailViewController>();
    EXPECT_EQ(amend->titleLabel()->text(), "修改安全邮箱");

    // Only the very address kept counts: a difference in letter case is a wrong address.
    typeInto(kOldPlaceholder, "me@example.com");
    typeInto(kNewPlaceholder, "new@example.com");
    // Either button of the wrong-old-address alert only dismisses it; neither sends anything.
    for (const char* button : {"取消", "确定"}) {
        submit("确认修改");
        EXPECT_EQ(alertMessage(), "您的原邮箱输入有误");
        EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "确定"}));
        answer(button);
        EXPECT_FALSE(driver().visibleAlert());
    }
    EXPECT_TRUE(sent().empty());

    // With the old address now matching exactly, emptying the new field makes the empty check the
    // one that fails.
    retype("me@example.com", "Me@Example.com");
    retype("new@example.com", "");
    submit("确认修改");
    EXPECT_EQ(alertMessage(), "邮箱账号不能为空");
    answer("确定");

    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    driver().runUntilIdle();
    while (driver().visibleAlert()) answer("好的");
    typeInto(kNewPlaceholder, "new@example.com");
    submit("确认修改");
    // The change screen's offline alert differs from the binding screen's, so each is checked on
    // its own screen.
    EXPECT_EQ(alertMessage(), "网络无联系");
    answer("确定");
    EXPECT_TRUE(sent().empty());
    kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
    driver().runUntilIdle();

    // Five virtual seconds later a freshly made GUID would differ, so receiving kNoonGuid shows
    // the change reads the kept value.
    driver().advance(5);  // a later second: the kept GUID is sent all the same
    submit("确认修改");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // The change sends flag "2"; binding sends "1".
    EXPECT_EQ(requests[0].value("flag"), "2");
    EXPECT_EQ(requests[0].value("email"), "new@example.com");
    EXPECT_EQ(requests[0].value("GUID"), kNoonGuid);
    EXPECT_EQ(requests[0].value("idcard"), kId);
    EXPECT_EQ(requests[0].verdict, sandbox::Verdict::Valid);
    EXPECT_EQ(hud(), kSent);
    EXPECT_EQ(stored(kUserTelEmail), "new@example.com");
    EXPECT_EQ(stored(kUserIdtimea), kNoonGuid);
    expectMainTabsAfterOneSecond(*amend);
}

// The first pass scripts a refusal with the GUID kept. The second pass removes the kept GUID, and
// the operator itself refuses.
TEST_F(EmailTest, ARefusedChangeKeepsTheGuidAndWithoutOneTheServerRefuses) {
    operatorKnows(sandbox::MailboxState::Bound, kNoonGuid);
    for (const bool guidKept : {true, false}) {
        SCOPED_TRACE(guidKept ? "GUID kept" : "no GUID");
        store().set(kUserTelEmail, "old@example.com");
        if (guidKept) {
            store().set(kUserIdtimea, kNoonGuid);
            script(kMailPath, R"({"state":0,"message":"邮箱格式不正确"})");
        } else {
            store().remove(kUserIdtimea);
        }
        open<AmendEmailViewController>();
        typeInto(kOldPlaceholder, "old@example.com");
        typeInto(kNewPlaceholder, "new@example.com");
        submit("确认修改");
        EXPECT_EQ(alertMessage(), guidKept ? "邮箱格式不正确" : "安全邮箱验证信息无效");
        answer("确定");
        // With no kept GUID the request carries the text "(null)" as its GUID.
        EXPECT_EQ(sent().back().value("GUID"), guidKept ? kNoonGuid : "(null)");
        // A refused change leaves the kept GUID in place, unlike a refused binding, which removes
        // it.
        EXPECT_EQ(stored(kUserIdtimea), guidKept ? kNoonGuid : "(none)");
        EXPECT_EQ(stored(kUserTelEmail), "old@example.com");
        sim_->terminate();
    }
}

TEST_F(EmailTest, BothScreensDraw) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        store().set(kUserIdCard, kId);
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
        open<EmailViewController>();
        typeInto(kBindPlaceholder, kAddress);
        expectShotDraws(std::string("email_bind_") + device);
        // The change screen is pushed over the binding screen, and runUntilIdle lets the push
        // finish before typing into it.
        auto amend = std::make_shared<AmendEmailViewController>();
        rootStack()->push(amend, true);
        driver().runUntilIdle();
        typeInto(kOldPlaceholder, kAddress);
        expectShotDraws(std::string("email_change_") + device);
    }
}
