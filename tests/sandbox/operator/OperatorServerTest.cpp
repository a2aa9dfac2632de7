/*
 * Tests the scripting layer of the operator server: replies queued per path, recorded requests
 * with their verdicts, virtual and real delays, held replies released by path, dropped
 * connections, refusal of unscripted calls and of malformed input, and the listener's queue and
 * port. Queued replies for a path are used in order before a request reaches the demo operator,
 * and a reply marked repeat stays queued. postLater lets a test send a request in the background,
 * wait until the server holds it, and then move the clock or release it.
 */
#include "sandbox/operator/OperatorServer.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>

#include "SandboxFixture.h"
#include "support/ListenQueue.h"

namespace {

using sandbox::ScriptedReply;
using sandbox::Verdict;
using sandbox_test::Fields;

class OperatorServerTest : public sandbox_test::SandboxFixture {
protected:
    // Signs the plain fields with the config's key and encodes the form on the calling thread,
    // then posts on another thread. The future completes when the server answers or closes the
    // connection.
    std::future<httplib::Result> postLater(const std::string& path, Fields plain) {
        const std::string body = sandbox_test::formBody(sandbox_test::signFields(config(), std::move(plain)));
        return std::async(std::launch::async, [this, path, body] { return postBody(path, body); });
    }
};

TEST_F(OperatorServerTest, ScriptedReplyIsServedAndTheRequestRecorded) {
    // The queued reply answers in place of the demo operator, and the request is still decrypted,
    // checked and recorded.
    server->script().queue("Appapi/BindingTel", ScriptedReply::json(R"({"state":2})"));
    const auto reply = call("Appapi/BindingTel", {{"tel", "13800138000"}, {"idcard", "11010519491231002X"}});
    EXPECT_EQ(reply, nlohmann::json::parse(R"({"state":2})"));

    const auto requests = server->script().requestsFor("Appapi/BindingTel");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].scripted);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].verdict, Verdict::Valid) << requests[0].reason;
    // Field names keep their posted order, with verifyString first and sign last. value() gives
    // the decrypted text, while `fields` holds what was actually posted.
    EXPECT_EQ(requests[0].names(), (std::vector<std::string>{"verifyString", "idcard", "tel", "sign"}));
    EXPECT_EQ(requests[0].value("tel"), "13800138000");
    EXPECT_EQ(requests[0].value("idcard"), "11010519491231002X");
    EXPECT_NE(requests[0].fields[2].second, "13800138000");  // posted as cipher text

    // The queue is used up: the next request reaches the demo operator.
    EXPECT_EQ(call("Appapi/BindingTel", {{"tel", "13800138000"}, {"idcard", ""}})["message"],
              "请先获取验证码");
}

// The non-repeat page is used once. The repeat reply then answers every later call and stays
// queued, which is why one remains.
TEST_F(OperatorServerTest, ScriptedStatusBodyAndRepeat) {
    ScriptedReply page;
    page.status = 500;
    page.body = "<html>error</html>";
    page.contentType = "text/html";
    server->script().queue("Appapi/GetJumpList/index", page);
    ScriptedReply empty = ScriptedReply::json("[]");
    empty.repeat = true;
    server->script().queue("Appapi/GetJumpList/index", empty);

    auto first = client().Get("/Appapi/GetJumpList/index");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(first->body, "<html>error</html>");
    for (int i = 0; i < 2; ++i) {
        auto next = client().Get("/Appapi/GetJumpList/index");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, "[]");
    }
    EXPECT_EQ(server->script().queued("Appapi/GetJumpList/index"), 1u);
}

TEST_F(OperatorServerTest, VirtualDelayAnswersOnlyWhenTheClockMoves) {
    ScriptedReply slow = ScriptedReply::json(R"({"state":1,"verify":12345})");
    // The delay counts virtual seconds. Advancing by 9.5 keeps the request held, and the next 0.5
    // reaches 10 and lets it answer.
    slow.delay = 10;
    server->script().queue("Appapi/SmsSendNew", slow);
    auto pending = postLater("Appapi/SmsSendNew", {{"idcard", ""}, {"tel", "13800138000"}});
    ASSERT_TRUE(server->script().waitForHeld(1));

    server->script().advanceClock(9.5);
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(server->script().heldCount(), 1u);
    server->script().advanceClock(0.5);
    auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"state":1,"verify":12345})");
    EXPECT_EQ(server->script().heldCount(), 0u);
}

TEST_F(OperatorServerTest, RealDelayIgnoresTheVirtualClock) {
    ScriptedReply late = ScriptedReply::json(R"({"state":1})");
    // A real-clock delay waits 0.05 s of wall time. Advancing the virtual clock before the request
    // arrives neither shortens that wait nor counts toward it.
    late.clock = sandbox::DelayClock::Real;
    late.delay = 0.05;
    server->script().queue("Appapi/GetJumpList/index", late);
    server->script().advanceClock(1000);  // before the request: it must not count
    auto pending =
        std::async(std::launch::async, [this] { return client().Get("/Appapi/GetJumpList/index"); });
    auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"state":1})");
}

TEST_F(OperatorServerTest, RecordLimitKeepsTheLatestRequests) {
    // requestCount counts all three requests, while only the last two are kept, the oldest being
    // dropped first.
    server->script().setRecordLimit(2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client().Get(("/Public/jump/" + std::to_string(i)).c_str()));
    EXPECT_EQ(server->script().requestCount(), 3u);
    const auto kept = server->script().requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, "Public/jump/1");
    EXPECT_EQ(kept[1].path, "Public/jump/2");
}

TEST_F(OperatorServerTest, HeldReplyWaitsForItsRelease) {
    ScriptedReply held = ScriptedReply::json(R"({"state":1,"result":3})");
    held.hold = true;
    server->script().queue(sandbox::kReviewPollPath, held);
    auto pending = postLater(sandbox::kReviewPollPath, {{"id", "10001"}});
    ASSERT_TRUE(server->script().waitForHeld(1));

    // A held reply ignores the clock, and releasing another path leaves it waiting. Only a release
    // of its own path lets it answer.
    server->script().advanceClock(3600);  // time alone does not answer it
    server->script().release("Appapi/SmsSendNew");
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    server->script().release(sandbox::kReviewPollPath);
    auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"state":1,"result":3})");
}

// A release given right after a request arrived, before its worker starts waiting, still
// answers it (a test that waits for the request and then releases must never hang).
TEST(OperatorScript, AReleaseBetweenArrivalAndWaitingCounts) {
    sandbox::OperatorScript script;
    ScriptedReply held = ScriptedReply::json("{}");
    held.hold = true;
    for (const std::string released : {"Appapi/GetQrcode", ""}) {
        SCOPED_TRACE(released.empty() ? "release all" : "release the path");
        sandbox::ReceivedRequest request;
        request.path = "Appapi/GetQrcode";
        // record returns the arrival marker that waitFor compares with later releases, so a
        // release given before waiting starts still counts. An empty path releases every path.
        const auto arrival = script.record(request);
        script.release(released);
        auto waited =
            std::async(std::launch::async, [&] { return script.waitFor(request.path, held, arrival); });
        const bool answered = waited.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered) script.shutdown();  // so that a failing test ends
        EXPECT_TRUE(answered);
        EXPECT_TRUE(waited.get());
    }
}

TEST_F(OperatorServerTest, DroppedConnectionGetsNoAnswer) {
    ScriptedReply drop;
    // A drop closes the connection without any response, yet the request is still recorded. Once
    // the drop is used up, the next call reaches the demo operator again.
    drop.drop = true;
    server->script().queue("Appapi/GetQrcode", drop);
    const auto result = postBody("Appapi/GetQrcode", sandbox_test::formBody(sandbox_test::signFields(
                                                         config(), {{"idcard", "11010519491231002X"}})));
    EXPECT_FALSE(result);
    ASSERT_EQ(server->script().requestCount(), 1u);

    // The server keeps serving after a drop.
    EXPECT_EQ(call("Appapi/GetQrcode", {{"idcard", "11010519491231002X"}})["state"], 0);
}

TEST_F(OperatorServerTest, StopAnswersHeldRequestsByClosingThem) {
    ScriptedReply held;
    held.hold = true;
    server->script().queue("Appapi/GetQrcode", held);
    auto pending = postLater("Appapi/GetQrcode", {{"idcard", "1"}});
    ASSERT_TRUE(server->script().waitForHeld(1));
    // stop closes held connections rather than waiting for a release, so the background post ends
    // with no result.
    server->stop();
    EXPECT_FALSE(pending.get());
}

TEST_F(OperatorServerTest, RefuseModeAnswersUnscriptedCallsWith503) {
    sandbox::OperatorOptions options;
    // In refuse mode, a call with no queued reply gets 503 with a JSON state 0 instead of the demo
    // operator's answer.
    options.unscripted = sandbox::Unscripted::Refuse;
    startServer(std::move(options));
    const auto result = client().Get("/Appapi/GetJumpList/index");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(nlohmann::json::parse(result->body)["state"], 0);
}

TEST_F(OperatorServerTest, BadInputIsRefusedNeverCrashes) {
    const std::string good = sandbox_test::formBody(
        sandbox_test::signFields(config(), {{"idcard", "11010519491231002X"}, {"tel", "13800138000"}}));
    std::string tamperedSign = good;
    // Overwrites the last 32 characters of the body, which are the sign value, with zeros.
    tamperedSign.replace(tamperedSign.size() - 32, 32, std::string(32, '0'));
    // The idcard cannot be decrypted, and the sign is a dummy, so the decryption failure is what
    // gets reported.
    std::string badCipher = sandbox_test::formBody({{"verifyString", config().verifyKeyString},
                                                    {"idcard", "QUJD"},
                                                    {"tel", ""},
                                                    {"sign", std::string(32, 'a')}});
    struct Case {
        const char* what;
        std::function<httplib::Result()> send;
        int status;
        std::string message;  // expected "message" for a JSON answer; empty when none is read
    };
    const Case cases[] = {
        {"GET on a form call", [&] { return client().Get("/Appapi/SmsSendNew"); }, 405,
         "method GET not allowed"},
        {"PUT on a form call",
         [&] { return client().Put("/Appapi/SmsSendNew", good, "application/x-www-form-urlencoded"); }, 405,
         ""},
        {"broken escape", [&] { return postBody("Appapi/SmsSendNew", "verifyString=%G1"); }, 400, ""},
        {"missing fields", [&] { return postBody("Appapi/SmsSendNew", "verifyString=x"); }, 400, ""},
        {"oversize body", [&] { return postBody("Appapi/SmsSendNew", std::string(2 << 20, 'a')); }, 413, ""},
        {"wrong signature", [&] { return postBody("Appapi/SmsSendNew", tamperedSign); }, 200, "签名错误"},
        {"undecryptable", [&] { return postBody("Appapi/SmsSendNew", badCipher); }, 200, "参数解密失败"},
        {"unknown call", [&] { return postBody("Appapi/NoSuchCall", ""); }, 404, ""},
        {"binary junk", [&] { return postBody("Appapi/BindingTel", std::string("\0\xff\x80&=%", 6)); }, 400,
         ""},
    };
    for (const auto& c : cases) {
        const auto result = c.send();
        if (!result && c.status == 413) continue;  // the server may close before the body is sent
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        if (c.status != 413) {
            const auto body = nlohmann::json::parse(result->body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << c.what << ": " << result->body;
            EXPECT_EQ(body["state"], 0) << c.what;
            if (!c.message.empty()) {
                EXPECT_EQ(body["message"], c.message) << c.what;
            }
        }
    }
    // Requests are recorded in the order sent. Index 2 is the broken escape and index 3 the
    // missing fields, after the two refused methods.
    const auto recorded = server->script().requests();
    ASSERT_GE(recorded.size(), 4u);
    EXPECT_EQ(recorded[2].verdict, Verdict::MalformedForm);
    EXPECT_EQ(recorded[3].verdict, Verdict::WrongFields);
}

// The listener that runs has the queue this build asks httplib for, though the system's library
// was built with a queue of 5: a burst of connections past 5 would be reset.
TEST_F(OperatorServerTest, ListensWithTheBuildsQueueLength) {
    // listenQueueOf reads the queue length of the listener on that port, and it must equal the
    // length this build asks httplib for.
    EXPECT_EQ(testsupport::listenQueueOf(server->port()), testsupport::buildsQueueLength());
}

// A fixed port another listener holds is refused, never shared between two operators; it is free
// for the next sandbox as soon as this one stops, its last connections still winding down.
TEST_F(OperatorServerTest, AFixedPortIsTakenWholeAndFreedOnStop) {
    // The first GET opens a connection, so the later stop has one still winding down when the port
    // is taken again.
    ASSERT_TRUE(client().Get("/"));
    sandbox::OperatorOptions options;
    options.config = config();
    // The second server asks for the port the running one already holds, so its start fails with
    // "cannot listen".
    options.port = server->port();
    sandbox::OperatorServer second(options);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;

    server->stop();
    sandbox::OperatorServer next(options);
    // The same options succeed as soon as the first server has stopped, and the new listener has
    // the build's queue length.
    ASSERT_TRUE(next.start(&error)) << error;
    EXPECT_EQ(testsupport::listenQueueOf(next.port()), testsupport::buildsQueueLength());
}

TEST_F(OperatorServerTest, ServesPagesAndPictures) {
    auto root = client().Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    EXPECT_NE(root->body.find("<html"), std::string::npos);

    // The idcard in the path is percent-decoded and then HTML-escaped when the page echoes it.
    auto history = client().Get("/Public/getconsumelist/idcard/1101%3Cscript%3E");
    ASSERT_TRUE(history);
    EXPECT_NE(history->body.find("消费详情"), std::string::npos);
    EXPECT_NE(history->body.find("1101&lt;script&gt;"), std::string::npos);  // echoed text is escaped

    for (const char* path : {"/Appapi/DisplayPic/getHomePic", "/Public/icon/3.png"}) {
        auto picture = client().Get(path);
        ASSERT_TRUE(picture) << path;
        EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    }
    // A jump-list icon is the app's own picture of that grid entry.
    std::ifstream local(std::string(OVIDRA_DEFAULT_RESOURCES) + "/images/m3@2x.png", std::ios::binary);
    const std::string m3((std::istreambuf_iterator<char>(local)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(m3.empty());
    EXPECT_EQ(client().Get("/Public/icon/3.png")->body, m3);
    auto jump = client().Get("/Appapi/GetJumpList/index");
    ASSERT_TRUE(jump);
    const auto list = nlohmann::json::parse(jump->body)["list"];
    // The jump list has eight entries, and entry i's icon is served at Public/icon/i.png under the
    // base URL; the last entry has chain "0".
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[7]["chain"], "0");
    EXPECT_EQ(list[0]["icon"], server->baseUrl() + "Public/icon/0.png");
    EXPECT_EQ(client().Get("/Public/nothing")->status, 404);
}

}  // namespace
