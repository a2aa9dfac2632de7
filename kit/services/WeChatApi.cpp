/*
 * Simulates the WeChat payment client inside the app, with all state in one file-wide State that
 * WeChatSimulation's accessors read and reset. registerApp stores the app ID. sendReq records each
 * pay request and, when the simulation answers, checks its MD5 signature and then answers with a
 * fixed result, a failure, or a PaymentSheet the user confirms. Every answer is a URL
 * "<appId>://pay/?returnKey=&ret=N" posted on the main queue through Application::handleOpenURL,
 * which handleOpenURL here parses into a WeChatResponse for the delegate. A paid sheet first posts
 * a signed notify to a server URL and answers 0 from that post's completion callback.
 */
#include "kit/services/WeChatApi.h"

#include <algorithm>
#include <map>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/services/PaymentSheet.h"
#include "kit/services/WeChatApiSimulation.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"

namespace kit {

namespace {
// An empty appId means registerApp has not succeeded, and sendReq and handleOpenURL refuse to work
// until it is set. The sheet is a weak_ptr, so holding it here never keeps a dismissed sheet
// alive.
struct State {
    std::optional<std::string> appId;
    std::string description;
    WeChatSimulation simulation;
    std::vector<WeChatPayRequest> sent;
    std::weak_ptr<PaymentSheet> sheet;
};
// A function-local static, built on first use and shared by every function in this file.
State& state() {
    static State s;
    return s;
}

// "scheme://host/path?a=1&b=2" split into its scheme, host and query fields.
struct ParsedUrl {
    std::string scheme, host;
    std::map<std::string, std::string> query;
};

std::optional<ParsedUrl> parse(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ParsedUrl p;
    p.scheme = url.substr(0, colon);
    std::string rest = url.substr(colon + 3);
    auto q = rest.find('?');
    std::string hostPath = rest.substr(0, q);
    p.host = hostPath.substr(0, hostPath.find('/'));
    if (q != std::string::npos) {
        std::string query = rest.substr(q + 1);
        std::size_t start = 0;
        while (start <= query.size()) {
            auto amp = query.find('&', start);
            std::string pair =
                query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            auto eq = pair.find('=');
            if (!pair.empty())
                p.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    return p;
}

// At most 9 characters, so even "999999999" or "-99999999" fits an int and stoi cannot overflow.
// "", "-", "+1" and " 1" are all rejected.
bool parseInt(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    out = std::stoi(text);
    return true;
}
}  // namespace

// An empty ID is refused and leaves any earlier registration in place. A new ID replaces the old
// one.
bool WeChatApi::registerApp(const std::string& appId, const std::string& description) {
    if (appId.empty()) return false;
    state().appId = appId;
    state().description = description;
    return true;
}

// Returns false when nothing is registered, the scheme is not the registered app ID, the host is
// empty, or a pay URL's ret is not a number (which is logged). Any other non-empty host is
// accepted and passes a response with only its defaults set. It still returns true when the
// delegate is gone.
bool WeChatApi::handleOpenURL(const std::string& url, const std::weak_ptr<WeChatApiDelegate>& delegate) {
    auto parsed = parse(url);
    if (!parsed || !state().appId || parsed->scheme != *state().appId) return false;
    WeChatResponse response;
    if (parsed->host == "pay") {
        response.isPayResponse = true;
        // operator[] inserts "" for a missing ret, and parseInt rejects "", so a missing ret
        // counts as unrecognisable.
        if (!parseInt(parsed->query["ret"], response.errCode)) {
            Log::write("微信返回的支付结果无法识别");
            return false;
        }
        response.returnKey = parsed->query["returnKey"];
    } else if (parsed->host.empty()) {
        return false;
    }
    if (auto d = delegate.lock()) d->onResp(response);
    return true;
}

namespace {

// A key set on the simulation overrides the configured one. With neither, the empty key is signed.
std::string apiKey() {
    const auto& sim = state().simulation;
    return sim.apiKey ? *sim.apiKey : Config::shared().text("wechatApiKey").value_or("");
}

// Upper-case MD5 of the non-empty fields in name order, "&key=" and the API key.
std::string md5Sign(std::vector<std::pair<std::string, std::string>> fields) {
    // Sorting the pairs puts them in ascending name order. For {b:"2", a:"1", c:""} with key K,
    // the text is "a=1&b=2&key=K": empty values are dropped, but "key=" is always appended.
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!value.empty()) text += name + "=" + value + "&";
    }
    return Digest::md5Hex(text + "key=" + apiKey(), Digest::HexCase::Upper);
}

// The field names are fixed, and openID is signed under "appid". This is the same signature that
// signedRequest produces and sendReq checks.
std::string requestSign(const WeChatPayRequest& r) {
    return md5Sign({{"appid", r.openID},
                    {"noncestr", r.nonceStr},
                    {"package", r.package},
                    {"partnerid", r.partnerId},
                    {"prepayid", r.prepayId},
                    {"timestamp", std::to_string(r.timeStamp)}});
}

// Sends the result back through the app's own URL handling, `after` seconds later on the main
// queue. It dereferences appId, which sendReq checks before any path reaches this function.
void answerApp(int result, double after) {
    const std::string url = *state().appId + "://pay/?returnKey=&ret=" + std::to_string(result);
    MainQueue::after(after, [url] { Application::shared().handleOpenURL(url, "wechat-client"); });
}

// The sign is computed over the four fields before "sign" is appended, so it does not cover
// itself. The app's answer is 0 with no delay.
void notifyAndAnswer(const WeChatPayRequest& request) {
    const auto& sim = state().simulation;
    const std::string url =
        sim.notifyUrl ? *sim.notifyUrl : Config::shared().webApiBase() + "Appapi/OvidraPaymentNotify/index";
    std::vector<std::pair<std::string, std::string>> notify = {{"appid", request.openID},
                                                               {"mch_id", request.partnerId},
                                                               {"prepay_id", request.prepayId},
                                                               {"result_code", "SUCCESS"}};
    notify.emplace_back("sign", md5Sign(notify));
    postPaymentNotify(url, notify, [] { answerApp(0, 0); });
}

}  // namespace

// Returns false only when the app is unregistered or the simulated client is not installed.
// Otherwise the request is recorded first, so sentRequests includes badly signed ones, and the
// function returns true. With answers off nothing follows. A missing or wrong sign answers -1
// after answerAfter. A fixed payResult skips the sheet.
bool WeChatApi::sendReq(const WeChatPayRequest& request) {
    State& s = state();
    if (!s.appId || !s.simulation.installed) return false;
    s.sent.push_back(request);
    if (!s.simulation.answers) return true;
    if (request.sign.empty() || request.sign != requestSign(request)) {
        Log::write("微信: 支付请求签名错误");
        answerApp(-1, s.simulation.answerAfter);
        return true;
    }
    if (s.simulation.payResult) {
        answerApp(*s.simulation.payResult, s.simulation.answerAfter);
        return true;
    }
    PaymentSheet::Details details{"微信支付", "商户号 " + request.partnerId, "订单 " + request.prepayId, ""};
    // The request is captured by value because the callback runs after sendReq returns. Paid leads
    // to the notify and then 0, Cancelled answers -2, and any other answer gives -1.
    auto sheet = PaymentSheet::show(details, [request](PaymentSheet::Answer answer) {
        if (answer == PaymentSheet::Answer::Paid) return notifyAndAnswer(request);
        answerApp(answer == PaymentSheet::Answer::Cancelled ? -2 : -1, 0);
    });
    if (!sheet) {
        answerApp(-1, s.simulation.answerAfter);
        return true;
    }
    // Kept weakly so WeChatSimulation::sheet() can find the sheet while it is shown.
    s.sheet = sheet;
    return true;
}

WeChatSimulation& WeChatSimulation::shared() {
    return state().simulation;
}
std::optional<std::string> WeChatSimulation::registeredAppId() {
    return state().appId;
}
std::string WeChatSimulation::registeredDescription() {
    return state().description;
}
const std::vector<WeChatPayRequest>& WeChatSimulation::sentRequests() {
    return state().sent;
}
std::shared_ptr<ViewController> WeChatSimulation::sheet() {
    return state().sheet.lock();
}
// Builds a request signed the way sendReq checks it. openID comes from the registered app ID, or
// from configuration when none is registered. The nonce is the upper-case MD5 of the decimal
// timestamp, so equal timestamps give equal nonces.
WeChatPayRequest WeChatSimulation::signedRequest(const std::string& prepayId, std::uint32_t timeStamp) {
    WeChatPayRequest request;
    request.openID = state().appId.value_or(Config::shared().text("wechatAppId").value_or(""));
    request.partnerId = Config::shared().text("wechatPartnerId").value_or("");
    request.prepayId = prepayId;
    request.nonceStr = Digest::md5Hex(std::to_string(timeStamp), Digest::HexCase::Upper);
    request.timeStamp = timeStamp;
    request.package = "Sign=WXPay";
    request.sign = requestSign(request);
    return request;
}
void WeChatSimulation::reset() {
    // Replaces all of State, including the simulation settings, the recorded requests and the
    // registration.
    state() = State{};
}

}  // namespace kit
