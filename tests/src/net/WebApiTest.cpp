/*
 * Sends WebApi requests end to end to a sandbox operator server that each test starts. Recorder is
 * the HttpRequestDelegate that counts finished and failed callbacks and keeps the last tag, the
 * parsed reply and the error code. wait() runs the main run loop until the Recorder has seen
 * either callback. The Config is reloaded from empty arguments before and after each test, so
 * values set by other test files do not leak in, and TearDown also removes any alerts that are
 * still shown.
 */
#include "net/WebApi.h"

#include <gtest/gtest.h>

#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/AlertView.h"
#include "sandbox/operator/OperatorServer.h"
#include "support/OperatorSandbox.h"

namespace {

struct Recorder : kit::HttpRequestDelegate {
    int finished = 0, failed = 0, lastTag = -1;
    std::optional<kit::Value> reply;
    int errorCode = 0;
    void requestFinished(kit::HttpRequest& r) override {
        ++finished;
        lastTag = r.tag();
        // replyDictionary gives no value when the body is not a JSON object, as the array,
        // non-JSON, HTTP 500 and empty-body cases show. Those requests still finish rather than
        // fail.
        reply = WebApi::replyDictionary(r);
    }
    void requestFailed(kit::HttpRequest& r) override {
        ++failed;
        // The code is 0 when the request carries no error object.
        errorCode = r.error() ? r.error()->code : 0;
    }
    // This stays true once set, so a test that sends more than one request needs a fresh Recorder
    // for each.
    bool done() const { return finished + failed > 0; }
};

// The app's request road against the sandbox operator, which checks every signature with its
// own code.
class WebApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Config::shared().loadFromArgs(0, nullptr);
        server_ = testsupport::startOperator();
        ASSERT_TRUE(server_);
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        server_->stop();
        kit::AlertView::removeAll();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }
    void wait() {
        // Fails the test when runUntil returns false instead of reporting done.
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return recorder_->done(); }));
    }

    std::unique_ptr<sandbox::OperatorServer> server_;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace

TEST_F(WebApiTest, SignedCallIsAcceptedByTheServerWithIdentityFieldsDecrypted) {
    // The mac value is empty and the name contains a space, "+", "/" and "=". The server must see
    // both exactly as given, and it must accept the signature over them.
    auto request = WebApi::sendSigned("Appapi/CheckAllParams",
                                      {"440304199001051235", "", "张 三+/=", "13800138000", "1"},
                                      {"idcard", "mac", "name", "tel", "telPromptType"}, recorder_, 0);
    ASSERT_TRUE(request);
    wait();
    auto seen = server_->script().requestsFor("Appapi/CheckAllParams");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].accepted()) << seen[0].reason;
    EXPECT_EQ(seen[0].names(), (std::vector<std::string>{"verifyString", "idcard", "mac", "name", "tel",
                                                         "telPromptType", "sign"}));
    EXPECT_EQ(seen[0].value("name"), "张 三+/=");
    EXPECT_EQ(seen[0].value("mac"), "");
    EXPECT_EQ(recorder_->finished, 1);
}

// An absent value ends the values: its name and every later one go out empty, signed as such (a
// paid notice without a stored order number posts an empty "content" after it).
TEST_F(WebApiTest, AnAbsentValueEndsTheValues) {
    // The absent orderNo also empties "content", even though a value was given for it, and the
    // server still accepts the signature.
    auto request = WebApi::sendSigned("Appapi/Wallet/noticeOrderState", {"1", std::nullopt, "订单内容"},
                                      {"state", "orderNo", "content"}, recorder_, 100);
    ASSERT_TRUE(request);
    wait();
    auto seen = server_->script().requestsFor("Appapi/Wallet/noticeOrderState");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].accepted()) << seen[0].reason;
    EXPECT_EQ(seen[0].value("state"), "1");
    EXPECT_EQ(seen[0].value("orderNo"), "");
    EXPECT_EQ(seen[0].value("content"), "");
}

// A state of "1" or 1.0 counts as success. A failure message that is empty, null or not a string
// falls back to webtext::kUnknownFailure.
TEST_F(WebApiTest, ReplyEnvelopeIsReadAsTheScreensExpect) {
    struct Case {
        int status;
        std::string body;
        bool dictionary;
        bool success;
        std::string message;
    } cases[] = {
        {200, R"({"state":"1"})", true, true, webtext::kUnknownFailure},
        {200, R"({"state":1.0,"message":"好"})", true, true, "好"},
        {200, R"({"state":0,"message":""})", true, false, webtext::kUnknownFailure},
        {200, R"({"state":0,"message":null})", true, false, webtext::kUnknownFailure},
        {200, R"({"state":0,"message":12})", true, false, webtext::kUnknownFailure},
        {200, R"([])", false, false, ""},
        {200, "not json", false, false, ""},
        {500, "<html><body>Internal Server Error</body></html>", false, false, ""},
        {200, "", false, false, ""},
    };
    for (const auto& c : cases) {
        // A new Recorder per case is needed because done() would otherwise already be true after
        // the first case.
        recorder_ = std::make_shared<Recorder>();
        server_->script().queue("Appapi/Coin/getTime", sandbox::ScriptedReply::json(c.body, c.status));
        WebApi::sendUnsigned("Appapi/Coin/getTime", WebApi::verifyStringOnly(), recorder_, 100);
        wait();
        ASSERT_EQ(recorder_->finished, 1) << c.body;
        EXPECT_EQ(recorder_->lastTag, 100);
        ASSERT_EQ(recorder_->reply.has_value(), c.dictionary) << c.body;
        if (!c.dictionary) continue;
        EXPECT_EQ(WebApi::succeeded(*recorder_->reply), c.success) << c.body;
        if (!c.success) {
            EXPECT_EQ(WebApi::message(*recorder_->reply), c.message) << c.body;
        }
    }
}

TEST_F(WebApiTest, UnansweredRequestFailsAfterTenSecondsOfVirtualTime) {
    auto reply = sandbox::ScriptedReply::json("{}");
    reply.hold = true;
    server_->script().queue("Appapi/GetJumpList/index", reply);
    WebApi::sendUnsigned("Appapi/GetJumpList/index", {}, recorder_, 100);
    // Waiting until the server holds the request ensures the virtual clock only starts advancing
    // after the request has arrived.
    ASSERT_TRUE(server_->script().waitForHeld(1));
    kit::RunLoop::main().advance(9.9);
    EXPECT_FALSE(recorder_->done());
    // The further 0.1 reaches the ten-second mark, and only then is the request reported as timed
    // out.
    kit::RunLoop::main().advance(0.1);
    EXPECT_EQ(recorder_->failed, 1);
    EXPECT_EQ(recorder_->errorCode, kit::HttpRequest::TimedOut);
    // Lets go of the held reply before TearDown stops the server.
    server_->script().release("Appapi/GetJumpList/index");
}
