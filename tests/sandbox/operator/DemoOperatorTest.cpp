/*
 * Tests drive a sandbox operator server over HTTP through a fixture that supplies `server`,
 * `client()`, `call()` and `config()`, and check the demo operator's answers for phone binding,
 * photo upload and review, accounts, passwords, mailbox binding, record pages and the
 * token-guarded back office. The DemoOperatorTest helpers wrap the form calls and the
 * `/admin/command` post, and most tests must bind a phone before any identity call will succeed.
 * The tests expect the server to start with the review upload policy, which verifyIdentity
 * restores after it briefly switches to accept. DemoStateFileTest starts each server on a state
 * file in a fresh temporary folder, so persistence, file modes, the per-run admin token and the
 * nesting cap can be checked across restarts.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SandboxFixture.h"
#include "kit/net/TestHttpServer.h"
#include "sandbox/operator/AdminClient.h"
#include "sandbox/operator/SandboxCrypto.h"

namespace {

// Fixed identity and phone values shared by the tests; kOtherId and kOtherTel give a second
// identity and phone for the cases where the two conflict.
const std::string kId = "11010519491231002X";
const std::string kOtherId = "440301199001011234";
const std::string kName = "张三";
const std::string kTel = "13800138000";
const std::string kOtherTel = "13900139000";

// Builds a base64 photo of exactly `size` raw bytes: the three JPEG start bytes FF D8 FF followed
// by spaces. The upload rules are then met or broken by size alone: 40960 passes, while 40961 is
// refused with 5006 and 20 with 5007. `size` must be at least 3 because the first three bytes are
// written directly.
std::string jpegBase64(std::size_t size) {
    sandbox::Bytes jpeg(size, 0x20);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    jpeg[2] = 0xFF;
    return sandbox::SandboxCrypto::base64Encode(jpeg);
}

class DemoOperatorTest : public sandbox_test::SandboxFixture {
protected:
    // The back office reads this run's token from this header, and any request without it is
    // answered 403.
    httplib::Headers tokenHeader() const {
        return {{sandbox::OperatorServer::kAdminTokenHeader, server->adminToken()}};
    }
    // Posts the words as a JSON array of strings and parses the answer without exceptions. A
    // failed connection gives a null json, so a lookup such as `["ok"]` yields null and the
    // caller's expectation fails.
    nlohmann::json admin(const std::vector<std::string>& words) {
        const auto result =
            client().Post("/admin/command", tokenHeader(), nlohmann::json(words).dump(), "application/json");
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
    }

    // Requests an SMS code, checks that the server logged that same code, and only then binds the
    // phone, because BindingTel without a prior code is answered with a message instead of state
    // 1. The ASSERTs here leave only this helper, not the calling test.
    void verifyPhone(const std::string& tel, const std::string& idcard = "") {
        const auto sms = call("Appapi/SmsSendNew", {{"tel", tel}, {"idcard", idcard}});
        ASSERT_EQ(sms["state"], 1) << sms;
        ASSERT_TRUE(sms["verify"].is_number_integer()) << sms;
        EXPECT_TRUE(
            server->log().contains("verification code " + std::to_string(sms["verify"].get<long long>())));
        const auto bind = call("Appapi/BindingTel", {{"tel", tel}, {"idcard", idcard}});
        ASSERT_EQ(bind["state"], 1) << bind;
    }

    // Real-name check with the prompt type fixed at "1" and an empty mac. In these tests `result`
    // is 0 for an identity with no photo, 2 for an uploaded but unaccepted one, and 1 once
    // verified, with `tel` and `photo` of the bound identity.
    nlohmann::json checkAll(const std::string& idcard, const std::string& name, const std::string& tel) {
        return call("Appapi/CheckAllParams",
                    {{"idcard", idcard}, {"name", name}, {"tel", tel}, {"telPromptType", "1"}, {"mac", ""}});
    }

    // Submits a photo for an identity. Under the review policy the reply carries result 2, an `id`
    // and a `beatUrl` to poll; under the accept policy it carries result 1 at once.
    nlohmann::json upload(const std::string& idcard, const std::string& name, const std::string& tel,
                          const std::string& photo) {
        return call("Appapi/CheckPersonInfoNew",
                    {{"tel", tel}, {"idcard", idcard}, {"name", name}, {"photo", photo}});
    }

    // Follows the upload reply's beatUrl. It checks that the URL starts with the server's base
    // URL, then strips that prefix to get the relative path `call` expects. For example, base URL
    // plus "Appapi/PhotoReview/beat" gives the path "Appapi/PhotoReview/beat", which is posted
    // with the upload's id.
    nlohmann::json poll(const nlohmann::json& uploadReply) {
        const std::string beatUrl = uploadReply["beatUrl"];
        EXPECT_EQ(beatUrl.rfind(server->baseUrl(), 0), 0u) << beatUrl;
        return call(beatUrl.substr(server->baseUrl().size()), {{"id", uploadReply["id"].get<std::string>()}});
    }

    // A verified identity without going through a review.
    void verifyIdentity(const std::string& idcard, const std::string& tel) {
        // The phone is bound without an idcard. The accept policy makes the upload settle at once
        // with result 1, and switching back to review restores the policy the other tests rely on.
        verifyPhone(tel);
        admin({"upload-policy", "accept"});
        ASSERT_EQ(upload(idcard, kName, tel, jpegBase64(2000))["result"], 1);
        admin({"upload-policy", "review"});
    }
};

// Full first-use path: the phone is bound, the identity is unknown (0), the upload is pending (2),
// and the poll keeps answering 3 until an admin accept turns it into 1.
TEST_F(DemoOperatorTest, SmsBindCheckPhotoPendingThenAccepted) {
    verifyPhone(kTel);
    EXPECT_EQ(checkAll(kId, kName, kTel)["result"], 0);

    const std::string photo = jpegBase64(30000);
    const auto uploaded = upload(kId, kName, kTel, photo);
    ASSERT_EQ(uploaded["state"], 1) << uploaded;
    EXPECT_EQ(uploaded["result"], 2);
    EXPECT_EQ(uploaded["beatUrl"], server->baseUrl() + "Appapi/PhotoReview/beat");
    EXPECT_EQ(poll(uploaded)["result"], 3);
    EXPECT_EQ(poll(uploaded)["result"], 3);

    // `latest` picks the most recent upload, so the test needs no review id.
    const auto decided = admin({"review", "latest", "accept"});
    ASSERT_EQ(decided["ok"], true) << decided;
    EXPECT_EQ(poll(uploaded)["result"], 1);

    // The identity is now known: the check answers with the bound phone and the photo.
    const auto known = checkAll(kId, kName, kTel);
    EXPECT_EQ(known["result"], 1);
    EXPECT_EQ(known["tel"], kTel);
    EXPECT_EQ(known["photo"], photo);

    const auto qr = call("Appapi/GetQrcode", {{"idcard", kId}});
    ASSERT_EQ(qr["state"], 1);
    // The QR code arrives as base64 text, and only the PNG signature at the start of the decoded
    // bytes is checked.
    const auto png = sandbox::SandboxCrypto::base64Decode(qr["qrcode"].get<std::string>());
    ASSERT_TRUE(png);
    EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
}

// Each refusal code is tied to one mismatch between the identity, the name and the phone. An empty
// tel is refused the same way as an unverified one.
TEST_F(DemoOperatorTest, RealNameCheckRoutesByPhoneAndIdentity) {
    EXPECT_EQ(checkAll(kId, kName, kTel)["error"], 9011);  // phone never verified
    EXPECT_EQ(checkAll(kId, kName, "")["error"], 9011);
    verifyIdentity(kId, kTel);

    verifyPhone(kOtherTel);
    EXPECT_EQ(checkAll(kOtherId, kName, kTel)["error"], 9026);  // the phone belongs to another identity
    // The refusal names the phone bound to kId in masked form, keeping the first three and last
    // four digits: 13800138000 becomes 138****8000.
    const auto otherPhone = checkAll(kId, kName, kOtherTel);
    EXPECT_EQ(otherPhone["error"], 9037);
    EXPECT_NE(otherPhone["message"].get<std::string>().find("138****8000"), std::string::npos);
    EXPECT_EQ(checkAll(kId, "李四", kTel)["error"], 9002);

    // Unbinding needs the phone actually bound to the identity, so kOtherTel gets 9038. Once kTel
    // is unbound, the check binds the verified kOtherTel to kId.
    const auto wrong = call("Appapi/UnbundingTel", {{"tel", kOtherTel}, {"idcard", kId}});
    EXPECT_EQ(wrong["error"], 9038);
    EXPECT_EQ(call("Appapi/UnbundingTel", {{"tel", kTel}, {"idcard", kId}})["state"], 1);
    const auto moved = checkAll(kId, kName, kOtherTel);
    EXPECT_EQ(moved["result"], 1);
    EXPECT_EQ(moved["tel"], kOtherTel);
    // kOtherId was never verified in this test, so unbinding kTel from it answers 9039.
    EXPECT_EQ(call("Appapi/UnbundingTel", {{"tel", kTel}, {"idcard", kOtherId}})["error"], 9039);
}

TEST_F(DemoOperatorTest, PhotoUploadRefusals) {
    // kOtherId is verified first under kOtherTel, so the last case can reuse that identity with a
    // different name and get 5005.
    verifyIdentity(kOtherId, kOtherTel);
    verifyPhone(kTel);
    struct Case {
        std::string idcard, name, tel, photo;
        int error;
    };
    // Each case breaks one rule: an empty name (5004), a phone never verified (9004), no photo
    // (5002), two photos that are no usable JPEG (5003), one byte over the size limit (5006), and
    // too few bytes (5007).
    const Case cases[] = {
        {kId, "", kTel, jpegBase64(2000), 5004},
        {kId, kName, "13700137000", jpegBase64(2000), 9004},
        {kId, kName, kTel, "", 5002},
        {kId, kName, kTel, "bm90IGEgSlBFRw==", 5003},
        {kId, kName, kTel, "@@@@", 5003},
        {kId, kName, kTel, jpegBase64(40961), 5006},
        {kId, kName, kTel, jpegBase64(20), 5007},
        {kOtherId, "李四", kTel, jpegBase64(2000), 5005},
    };
    // Every refusal must come with state 0 and the listed error. The case's error code is printed
    // on a mismatch so the failing case can be identified.
    for (const auto& c : cases) {
        const auto reply = upload(c.idcard, c.name, c.tel, c.photo);
        EXPECT_EQ(reply["state"], 0) << c.error;
        EXPECT_EQ(reply["error"], c.error) << reply;
    }
    EXPECT_EQ(upload(kId, kName, kTel, jpegBase64(40960))["result"], 2);  // the limit itself passes
}

TEST_F(DemoOperatorTest, RefusedReviewAndUnknownReview) {
    verifyPhone(kTel);
    const auto uploaded = upload(kId, kName, kTel, jpegBase64(2000));
    const std::string id = uploaded["id"];
    // The refusal reason is given as two words, and the poll shows them joined by a single space.
    ASSERT_EQ(server->admin({"review", id, "refuse", "照片模糊，", "请重拍"})["ok"], true);
    const auto refused = poll(uploaded);
    EXPECT_EQ(refused["result"], 2);
    EXPECT_EQ(refused["message"], "照片模糊， 请重拍");
    EXPECT_EQ(checkAll(kId, kName, kTel)["result"], 2);  // uploaded before, not verified

    // An unknown review id, an unknown decision and an unknown command are each refused without
    // effect.
    EXPECT_EQ(call(sandbox::kReviewPollPath, {{"id", "99999"}})["state"], 0);
    EXPECT_EQ(admin({"review", "99999", "accept"})["ok"], false);
    EXPECT_EQ(admin({"review", id, "maybe"})["ok"], false);
    EXPECT_EQ(admin({"frobnicate"})["ok"], false);
    // A JSON body that parses but is not an array of words is answered 400.
    EXPECT_EQ(
        client().Post("/admin/command", tokenHeader(), "{\"not\":\"a list\"}", "application/json")->status,
        400);
    // Half a million nested brackets must be answered 400 like any other malformed command, with
    // the process still standing for the rest of the run.
    const std::string deep = std::string(500000, '[') + std::string(500000, ']');
    EXPECT_EQ(client().Post("/admin/command", tokenHeader(), deep, "application/json")->status, 400);
}

TEST_F(DemoOperatorTest, UniversalAccountAndPayPassword) {
    // Before the identity is verified, account creation and password lookup are both refused with
    // state 0.
    EXPECT_EQ(call("Appapi/UserManage/createUser", {{"idcard", kId}})["state"], 0);
    EXPECT_EQ(call("Appapi/Password/getPwd", {{"idcard", kId}})["state"], 0);
    verifyIdentity(kId, kTel);

    // The first createUser issues an account (result 1). A repeat reports the same account (result
    // 2) with the same name and password.
    const auto offered = call("Appapi/UserManage/createUser", {{"idcard", kId}});
    EXPECT_EQ(offered["result"], 1);
    const auto again = call("Appapi/UserManage/createUser", {{"idcard", kId}});
    EXPECT_EQ(again["result"], 2);
    EXPECT_EQ(again["userName"], offered["userName"]);
    EXPECT_EQ(again["password"], offered["password"]);
    // editPassword replaces the password that createUser reports afterwards. The refused examples
    // are 5 characters long, 19 characters long, and one that contains a space.
    EXPECT_EQ(call("Appapi/UserManage/editPassword", {{"idcard", kId}, {"password", "new-Pass_1"}})["state"],
              1);
    EXPECT_EQ(call("Appapi/UserManage/createUser", {{"idcard", kId}})["password"], "new-Pass_1");
    for (const char* bad : {"short", "nineteen-characters", "with space"}) {
        EXPECT_EQ(call("Appapi/UserManage/editPassword", {{"idcard", kId}, {"password", bad}})["state"], 0)
            << bad;
    }

    // Without a payment password, getPwd answers an empty string. setPaymentPwd stores the md5Hex
    // digest as given, a later setPaymentPwd with plain digits is refused, and editPaymentPwd
    // replaces the stored digest.
    EXPECT_EQ(call("Appapi/Password/getPwd", {{"idcard", kId}})["password"], "");
    const std::string digest = sandbox_test::md5Hex("123456");
    EXPECT_EQ(call("Appapi/Password/setPaymentPwd", {{"idcard", kId}, {"password", digest}})["state"], 1);
    EXPECT_EQ(call("Appapi/Password/getPwd", {{"idcard", kId}})["password"], digest);
    EXPECT_EQ(call("Appapi/Password/setPaymentPwd", {{"idcard", kId}, {"password", "123456"}})["state"], 0);
    const std::string changed = sandbox_test::md5Hex("654321");
    EXPECT_EQ(call("Appapi/Password/editPaymentPwd", {{"idcard", kId}, {"password", changed}})["state"], 1);
    EXPECT_EQ(call("Appapi/Password/getPwd", {{"idcard", kId}})["password"], changed);
}

// The GUID stands for the app install, and "(null)" is what an install without one sends. The
// status is 2 when nothing is bound, 0 when bound but not activated, 1 when activated, and -1 when
// locked for that GUID.
TEST_F(DemoOperatorTest, SecurityMailboxBindActivateChangeAndLock) {
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    auto status = [&](const std::string& g, const std::string& idcard) {
        return call("Appapi/Security/checkEmailStatus", {{"GUID", g}, {"idcard", idcard}})["result"];
    };
    auto submit = [&](const std::string& flag, const std::string& g, const std::string& email) {
        return call("Appapi/Security/addSeqEmail",
                    {{"idcard", kId}, {"flag", flag}, {"email", email}, {"GUID", g}});
    };
    EXPECT_EQ(status("(null)", ""), 2);
    verifyIdentity(kId, kTel);
    EXPECT_EQ(status("(null)", kId), 2);
    // Flag 1 binds an address and flag 2 changes a bound one. A malformed address is refused, and
    // so is a change while nothing is bound.
    EXPECT_EQ(submit("1", guid, "not-an-address")["state"], 0);
    EXPECT_EQ(submit("2", guid, "a@example.cn")["state"], 0);  // nothing bound to change yet

    ASSERT_EQ(submit("1", guid, "a@example.cn")["state"], 1);
    EXPECT_EQ(status(guid, kId), 0);
    EXPECT_EQ(call("Appapi/Security/validate", {{"GUID", guid}})["state"], 1);
    EXPECT_EQ(call("Appapi/Security/validate", {{"GUID", "(null)"}})["state"], 0);
    // The activation link can be found in the server log. Following it with a GET activates the
    // address, and the status becomes 1.
    ASSERT_TRUE(server->log().contains("Public/activateEmail/guid/" + guid));
    EXPECT_EQ(client().Get(("/Public/activateEmail/guid/" + guid).c_str())->status, 200);
    EXPECT_EQ(status(guid, kId), 1);

    // Once an address is bound, flag 1 is refused. A change needs the GUID that bound it, so
    // "FFFF" fails, and a change puts the status back to 0 until it is activated again.
    EXPECT_EQ(submit("1", guid, "b@example.cn")["state"], 0);  // already bound: change instead
    EXPECT_EQ(submit("2", "FFFF", "b@example.cn")["state"], 0);
    EXPECT_EQ(submit("2", guid, "b@example.cn")["state"], 1);
    EXPECT_EQ(status(guid, kId), 0);
    // The admin email command activates the pending address and answers with it.
    EXPECT_EQ(admin({"email", kId, "activate"})["email"], "b@example.cn");

    // Locking ties the lock to the GUID that bound the address. That GUID then sees -1, while
    // "(null)" still sees the activated state.
    ASSERT_EQ(admin({"email", kId, "lock"})["ok"], true);
    EXPECT_EQ(status(guid, kId), -1);
    EXPECT_EQ(status("(null)", kId), 1);  // a wiped install sends no GUID and is not locked
}

TEST_F(DemoOperatorTest, ServerTime) {
    // getTime answers the fixed time 1700000000 to the configured verifyString, and state 0 to any
    // other value.
    const auto time = client().Post("/Appapi/Coin/getTime", "verifyString=" + config().verifyKeyString,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(time);
    EXPECT_EQ(nlohmann::json::parse(time->body)["time"], 1700000000);
    EXPECT_EQ(nlohmann::json::parse(
                  client()
                      .Post("/Appapi/Coin/getTime", "verifyString=x", "application/x-www-form-urlencoded")
                      ->body)["state"],
              0);
}

// A page in a local browser can reach the port: the back office wants its own Host (127.0.0.1 or
// localhost with its port), named once, no other Origin and this run's token.
TEST_F(DemoOperatorTest, BackOfficeRefusesRequestsWithoutTheTokenOrFromOtherSites) {
    // Each case sends the same policy change and a state read with its own headers. Only a 200
    // case may change the policy, and any repeated Host header is answered 400, even one that
    // repeats the same value under a lowercase name.
    const std::string token = server->adminToken();
    const std::string port = std::to_string(server->port());
    const std::string own = "127.0.0.1:" + port;
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", {}, 403},
        {"a wrong token", {{"X-Admin-Token", std::string(token.size(), '0')}}, 403},
        {"a foreign Origin", {{"X-Admin-Token", token}, {"Origin", "http://evil.example"}}, 403},
        {"a null Origin", {{"X-Admin-Token", token}, {"Origin", "null"}}, 403},
        {"a foreign Host",
         {{"X-Admin-Token", token}, {"Host", "evil.example:" + std::to_string(server->port())}},
         403},
        {"another port", {{"X-Admin-Token", token}, {"Host", "127.0.0.1:1"}}, 403},
        {"a loopback Host without the port", {{"X-Admin-Token", token}, {"Host", "127.0.0.1"}}, 403},
        {"localhost without the port", {{"X-Admin-Token", token}, {"Host", "localhost"}}, 403},
        {"another 127 address", {{"X-Admin-Token", token}, {"Host", "127.0.0.2:" + port}}, 403},
        {"a 127 text that is no address",
         {{"X-Admin-Token", token}, {"Host", "127.999.999.999:" + port}},
         403},
        {"an Origin without the port", {{"X-Admin-Token", token}, {"Origin", "http://127.0.0.1"}}, 403},
        {"localhost's Origin without the port",
         {{"X-Admin-Token", token}, {"Origin", "http://localhost"}},
         403},
        {"a 127 text Origin", {{"X-Admin-Token", token}, {"Origin", "http://127.999.999.999:" + port}}, 403},
        {"its own Host, then a foreign one",
         {{"X-Admin-Token", token}, {"Host", own}, {"Host", "evil.example:" + port}},
         400},
        {"a foreign Host, then its own",
         {{"X-Admin-Token", token}, {"Host", "evil.example:" + port}, {"Host", own}},
         400},
        {"its own Host twice", {{"X-Admin-Token", token}, {"Host", own}, {"host", own}}, 400},
        {"the token", {{"X-Admin-Token", token}}, 200},
        {"its own Origin", {{"X-Admin-Token", token}, {"Origin", "http://" + own}}, 200},
        {"its own name as localhost",
         {{"X-Admin-Token", token}, {"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
         200},
    };
    // The policy is set back to review through the server directly after each case. A case that
    // wrongly got through therefore cannot make the next case pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto changed =
            client().Post("/admin/command", c.headers, R"(["upload-policy","accept"])", "application/json");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->status, c.status);
        const auto state = client().Get("/admin/state", c.headers);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, c.status);
        const bool allowed = c.status == 200;
        // For an allowed case both sides are the same find, so the check always holds. For a
        // refused case the state body must not contain "identities".
        EXPECT_EQ(state->body.find("identities"),
                  allowed ? state->body.find("identities") : std::string::npos);
        // withModel runs the lambda on the live model and returns its result, so the policy is
        // read from the model itself rather than from the HTTP answers.
        const auto policy =
            server->withModel([](sandbox::OperatorModel& model) { return model.uploadPolicy; });
        EXPECT_EQ(policy == sandbox::UploadPolicy::Accept, allowed);
        server->admin({"upload-policy", "review"});
    }
}

TEST_F(DemoOperatorTest, WebPagesListTheUsersRecordsAndServeTheAgreementAndSite) {
    // Seeds the model directly with purchases, a consumption, another user's purchase, a gift and
    // a paid order. The order has no paid time.
    server->withModel([](sandbox::OperatorModel& model) {
        model.history.push_back({kId, sandbox::HistoryKind::Purchase, 1459400000, "购买100币", 100});
        model.history.push_back({kId, sandbox::HistoryKind::Purchase, 1459486400, "购买<b>50币", 50});
        model.history.push_back({kId, sandbox::HistoryKind::Consumption, 1459490000, "星际网吧", -5});
        model.history.push_back(
            {"110105194912310037", sandbox::HistoryKind::Purchase, 1459500000, "别人", 7});
        model.wallet.gifts.push_back({kId, "110105194912310037", 3, 1459600000});
        sandbox::CoinOrder order;
        order.orderNo = "NO9";
        order.idcard = kId;
        order.price = "1.00";
        order.quantity = "10";
        order.paid = true;
        model.wallet.orders[order.orderNo] = order;
    });
    // Only the body of the buy page is held by reference; the other pages are read once and
    // discarded.
    const auto page = [&](const std::string& path) { return client().Get(path.c_str()); };
    const auto bought = page(std::string("/Public/getbuylist/idcard/") + kId);
    ASSERT_TRUE(bought);
    EXPECT_EQ(bought->status, 200);
    const std::string& body = bought->body;
    // Newest first, this user's purchases only, texts escaped, the total at the end.
    EXPECT_LT(body.find("购买&lt;b&gt;50币"), body.find("购买100币"));
    EXPECT_EQ(body.find("星际网吧"), std::string::npos);
    EXPECT_EQ(body.find("别人"), std::string::npos);
    EXPECT_NE(body.find("购买10币（1.00元）<div class=\"note\">订单 NO9</div>"),
              std::string::npos);                                          // a paid charge
    // The paid order has no paidAt, so its time cell shows a dash.
    EXPECT_NE(body.find("<td class=\"when\">—</td>"), std::string::npos);  // paid before times were kept
    // The total is 100 + 50 from the purchases plus 10 from the paid order's quantity; the gift
    // and the other user's 7 are not counted.
    EXPECT_NE(body.find("合计 160 币"), std::string::npos);
    // 1459400000 is 2016-03-31 04:53 UTC, which the page shows as 12:53 at UTC+8.
    EXPECT_NE(body.find("2016-03-31 12:53"), std::string::npos);  // Beijing time
    EXPECT_NE(page(std::string("/Public/getconsumelist/idcard/") + kId)->body.find("-5"), std::string::npos);
    EXPECT_NE(page(std::string("/Public/getcoinlist/idcard/") + kId)->body.find("赠送给 110105194912310037"),
              std::string::npos);
    // An idcard with no records gets the empty-record text instead of a table.
    EXPECT_NE(page("/Public/getcoinlist/idcard/110105194912310038")->body.find("暂无记录"),
              std::string::npos);

    EXPECT_NE(page("/agreement")->body.find("用户协议"), std::string::npos);
    const auto site = page("/site");
    EXPECT_EQ(site->status, 200);
    EXPECT_NE(site->body.find("Ovidra专注于实名认证服务。"), std::string::npos);
    EXPECT_NE(site->body.find("href=\"tel:" + config().customerServiceTel + "\""), std::string::npos);

    // The records survive the state file.
    const auto json = server->withModel([](sandbox::OperatorModel& model) { return model.toJson(); });
    const auto again = sandbox::OperatorModel::fromJson(json);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->history.size(), 4u);
    EXPECT_EQ(again->history[2].kind, sandbox::HistoryKind::Consumption);
    EXPECT_EQ(again->history[2].coins, -5);
    auto broken = json;
    broken["history"][0]["kind"] = 9;
    EXPECT_FALSE(sandbox::OperatorModel::fromJson(broken));
}

// A state file whose whole numbers are fractions, too large for their field or of the wrong sign is
// refused with a reason (a number read through an out-of-range conversion is undefined).
TEST(OperatorStateNumbers, DamagedNumbersAreRefusedWithAReason) {
    // A good state with one phone, one balance and one history entry is built first, so that each
    // damaged copy differs in exactly one field.
    sandbox::OperatorModel model;
    model.phones["13800000000"] = {"13800000000", "123456", 1, true};
    model.wallet.credit(kId, 7);
    model.history.push_back({kId, sandbox::HistoryKind::Gift, 1700000000, "gift", 3});
    const nlohmann::json good = model.toJson();
    ASSERT_TRUE(sandbox::OperatorModel::fromJson(good));

    // The damaged values are: too large for any integer, a negative count, a fraction, 1e300, 2^32
    // (one past the largest 32-bit unsigned value), -1e19 (below the smallest 64-bit integer), a
    // string where a time belongs, a fractional balance, and 1e30 written as a float.
    const std::vector<std::pair<nlohmann::json::json_pointer, nlohmann::json>> damaged = {
        {"/nextAccountNumber"_json_pointer,
         nlohmann::json::parse("155555555555555555555555555555555555555555555")},
        {"/nextAccountNumber"_json_pointer, -1},
        {"/nextReviewNumber"_json_pointer, 10002.5},
        {"/phones/0/codesSent"_json_pointer, 1e300},
        {"/phones/0/codesSent"_json_pointer, 4294967296LL},
        {"/history/0/coins"_json_pointer, -1e19},
        {"/history/0/time"_json_pointer, "soon"},
        {nlohmann::json::json_pointer("/wallet/balances/" + kId), 1.5},
        {"/wallet/nextOrderNumber"_json_pointer, nlohmann::json::parse("1e30")},
    };
    // Each value goes into a fresh copy of the good state. The refusal must carry the common
    // reason text.
    for (const auto& [where, value] : damaged) {
        nlohmann::json broken = good;
        broken[where] = value;
        std::string error;
        EXPECT_FALSE(sandbox::OperatorModel::fromJson(broken, &error)) << where.to_string() << " = " << value;
        EXPECT_NE(error.find("state does not describe an operator"), std::string::npos) << error;
    }
}

// Each test's server runs on state.json in a new mkdtemp folder. TearDown destroys the server
// first and then removes the folder with its state and token files.
class DemoStateFileTest : public DemoOperatorTest {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array; it
        // returns null when no folder could be made.
        char pattern[] = "/tmp/ovidra-sandbox-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        statePath = folder + "/state.json";
        startWithState();
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(folder);
    }
    // Used both for the first start and for restarts, always with the same statePath, so a
    // restarted server reads what the previous one wrote.
    void startWithState() {
        sandbox::OperatorOptions options;
        options.statePath = statePath;
        startServer(std::move(options));
    }
    std::string folder;
    std::string statePath;
};

TEST_F(DemoStateFileTest, StateSurvivesARestartAndACorruptFileIsRefused) {
    verifyIdentity(kId, kTel);
    const auto account = call("Appapi/UserManage/createUser", {{"idcard", kId}});
    // After stop, both the state file and the token file are readable by their owner only (mode
    // 0600).
    server->stop();
    struct stat info {};
    ASSERT_EQ(::stat(statePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The back-office token lies beside the state, private; every run has a new one.
    const std::string tokenPath = folder + "/sandbox-admin-token";
    ASSERT_EQ(::stat(tokenPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string token;
    std::getline(std::ifstream(tokenPath), token);
    EXPECT_EQ(token, server->adminToken());
    // The token file's first line equals the running server's token, which is 64 characters long.
    EXPECT_EQ(token.size(), 64u);

    // A restart on the same file writes a new token, while the verified identity and the same
    // account name come back from the state.
    startWithState();
    EXPECT_NE(server->adminToken(), token);
    std::getline(std::ifstream(tokenPath), token);
    EXPECT_EQ(token, server->adminToken());
    EXPECT_EQ(checkAll(kId, kName, kTel)["result"], 1);
    EXPECT_EQ(call("Appapi/UserManage/createUser", {{"idcard", kId}})["userName"], account["userName"]);
    server->stop();

    // The closing brace is missing, so start refuses the file as "not JSON" instead of loading
    // part of it.
    std::ofstream(statePath) << "{\"identities\": [{\"name\": 5}]";
    sandbox::OperatorOptions options;
    options.statePath = statePath;
    options.config = config();
    sandbox::OperatorServer broken(options);
    std::string error;
    EXPECT_FALSE(broken.start(&error));
    EXPECT_NE(error.find("not JSON"), std::string::npos) << error;
}

// Text nested [depth] levels deep in arrays, between `before` and `after`.
std::string nestedIn(const std::string& before, int depth, const std::string& after) {
    // For example, nestedIn("a", 2, "b") is "a[[]]b".
    return before + std::string(depth, '[') + std::string(depth, ']') + after;
}

// A state file nested far deeper than the sandbox ever writes is refused like a corrupt one instead
// of being copied level by level until the stack runs out; the file stays as it was.
TEST_F(DemoStateFileTest, DeeplyNestedStateIsRefusedAndKept) {
    server->stop();
    const std::string record = R"({"support":{"feedback":[{"record":)";  // the record opens 4 levels down
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"a feedback record at the cap", nestedIn(record, 60, "}]}}"), true},
        {"a feedback record past the cap", nestedIn(record, 61, "}]}}"), false},
        {"a feedback record 100,000 deep", nestedIn(record, 100000, "}]}}"), false},
        {"the identities 100,000 deep", nestedIn(R"({"identities":)", 100000, "}"), false},
        {"a jump-list chain 1,000,000 deep", nestedIn(R"({"jumpList":[{"chain":)", 1000000, "}]}"), false},
        {"the whole file 1,000,000 deep", nestedIn("", 1000000, ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Truncating on each case means every server reads only that case's text.
        std::ofstream(statePath, std::ios::binary | std::ios::trunc) << c.text;
        sandbox::OperatorOptions options;
        options.statePath = statePath;
        options.config = config();
        sandbox::OperatorServer deep(options);
        std::string error;
        EXPECT_EQ(deep.start(&error), c.loads) << error;
        if (!c.loads) {
            EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
        }
        deep.stop();
        std::ifstream in(statePath, std::ios::binary);
        // Whether or not the start succeeded, the file must still hold exactly the bytes written.
        // The comparison uses whole bytes, so any rewrite or truncation would show.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.text);
    }
}

// `ovidra-sandbox --admin` shows the back office's answer, and reads whatever answers on that port
// with the state file's depth cap: a deep answer is refused, not written out level by level until
// the stack runs out.
TEST_F(DemoStateFileTest, TheAdminClientShowsTheAnswerAndRefusesOneNestedPastTheCap) {
    // send finds the token beside statePath and posts the words. On success it exits 0 and prints
    // the answer pretty-printed, which is why "\"ok\": true" has a space.
    auto reviews = sandbox::AdminClient::send(server->port(), statePath, {"reviews"});
    EXPECT_EQ(reviews.exitCode, 0) << reviews.err;
    EXPECT_NE(reviews.out.find("\"ok\": true"), std::string::npos) << reviews.out;
    auto state = sandbox::AdminClient::send(server->port(), statePath, {"state"});
    EXPECT_EQ(state.exitCode, 0) << state.err;
    // A word the back office refuses makes the client exit 1.
    EXPECT_EQ(sandbox::AdminClient::send(server->port(), statePath, {"no-such-word"}).exitCode, 1);

    testing_net::TestHttpServer stranger;  // the token beside the state file is all it takes
    std::string answer;
    // The fake server answers every command with whatever `answer` currently holds, so each case
    // only has to set it.
    stranger.server().Post("/admin/command", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
    });
    struct Case {
        const char* what;
        std::string answer;
        const char* err;
        bool shown;
    } cases[] = {
        {"nested 1,000,000 deep", nestedIn(R"({"ok":true,"state":)", 1000000, "}"), "nested deeper than",
         false},
        {"not JSON", "Service Unavailable", "not JSON", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.answer;
        const auto outcome = sandbox::AdminClient::send(stranger.port(), statePath, {"state"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out == c.answer, c.shown);
    }
}

// The statistics service keeps what the app posts; a record nested past what the state file can
// load back is refused, and the records taken survive a restart.
TEST_F(DemoStateFileTest, FeedbackNestedPastTheCapIsRefusedAndTheRestKept) {
    // Posts a signed-in record with the configured app key and parses the answer without
    // exceptions. A failed connection gives null, which never equals either expected value.
    const auto post = [&](const std::string& record) {
        const auto result =
            postBody("feedback/post",
                     sandbox_test::formBody({{"appkey", config().statisticsAppKey}, {"record", record}}));
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
    };
    struct Case {
        std::string record;
        bool taken;
    } cases[] = {
        {R"({"content":"好用","contact":"13800138000"})", true},
        {nestedIn(R"({"content":"x","more":)", 15, "}"), true},
        {nestedIn(R"({"content":"x","more":)", 16, "}"), false},
        {nestedIn(R"({"content":"x","more":)", 150000, "}"), false},  // within the 1 MiB body
        {R"({"contact":"no content"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.substr(0, 40));
        EXPECT_EQ(post(c.record)["ok"], c.taken);
    }
    server->stop();
    // After a restart only the two records that were taken remain, in the order they were posted.
    startWithState();
    const auto kept = admin({"feedback"})["feedback"];
    ASSERT_EQ(kept.size(), 2u) << kept;
    EXPECT_EQ(kept[0]["content"], "好用");
}

// What the operator settles at a venue reaches the record pages, also after a restart.
TEST_F(DemoStateFileTest, CheckInsAndChargesReachTheRecordPages) {
    verifyIdentity(kId, kTel);
    const auto page = [&](const char* path) { return client().Get((std::string(path) + kId).c_str())->body; };
    EXPECT_NE(page("/Public/getconsumelist/idcard/").find("暂无记录"), std::string::npos);

    const std::string venue = "QZVCODE100002";  // pays 1 coin
    // Before the identity has coins, the venue check answers 2. After Coin with type 2 credits the
    // identity, it answers 3, and the gift page later lists that coin with a total of 1.
    EXPECT_EQ(call("Appapi/CheckConsumeNew", {{"verifyCode", venue}, {"idcard", kId}})["result"], 2);
    ASSERT_EQ(call("Appapi/Coin", {{"type", "2"}, {"toIdcard", kId}})["state"], 1);
    EXPECT_EQ(call("Appapi/CheckConsumeNew", {{"verifyCode", venue}, {"idcard", kId}})["result"], 3);
    // AppConsume settles at the checked venue, and ConsumeNew records a charge at another venue
    // code. Both must show on the consumption page after the restart.
    ASSERT_EQ(call("Appapi/AppConsume", {{"verifyCode", venue}, {"idcard", kId}, {"mac", "m"}})["state"], 1);
    ASSERT_EQ(call("Appapi/ConsumeNew", {{"idcard", kId}, {"verifyCode", "QZVCODE100001"}})["state"], 1);
    const auto order =
        call("Appapi/Wallet/getOrderNo", {{"idcard", kId}, {"quantity", "100"}, {"price", "10.00"}});
    // Marks the new order paid directly in the model with paidAt 1700000000, which the buy page
    // shows as 2023-11-15 06:13 at UTC+8.
    server->withModel([&](sandbox::OperatorModel& model) {
        auto* paid = model.wallet.order(order["orderNo"]);
        paid->paid = true;
        paid->paidAt = 1700000000;
        return 0;
    });
    call("Appapi/Wallet/getstock", {{"idcard", kId}});  // any call writes the state file
    server->stop();

    startWithState();
    const std::string consumed = page("/Public/getconsumelist/idcard/");
    EXPECT_NE(consumed.find("极速网吧"), std::string::npos) << consumed;
    EXPECT_NE(consumed.find("-1"), std::string::npos);
    EXPECT_NE(consumed.find("星际网咖（场所结算）"), std::string::npos);
    EXPECT_EQ(consumed.find("暂无记录"), std::string::npos);
    const std::string gifts = page("/Public/getcoinlist/idcard/");
    EXPECT_NE(gifts.find("首次使用赠送"), std::string::npos) << gifts;
    EXPECT_NE(gifts.find("合计 1 币"), std::string::npos);
    const std::string bought = page("/Public/getbuylist/idcard/");
    EXPECT_NE(bought.find("2023-11-15 06:13"), std::string::npos) << bought;  // the time it was paid
    EXPECT_NE(bought.find("订单 " + order["orderNo"].get<std::string>() + "</div>"), std::string::npos);
}

}  // namespace
