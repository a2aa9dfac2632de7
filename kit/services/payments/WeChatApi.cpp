/*
 * Simulates the WeChat SDK for app payments. registerApp stores the app id. sendReq records a pay
 * request and checks its MD5 signature. It then answers with a fixed result, or looks up the
 * prepay order, shows a PaymentSheet and, when paid, posts a signed notify first. Each result
 * reaches the app as a URL in the registered app id's scheme, handed to
 * Application::handleOpenURL. All state sits in one function-local State; reset replaces it but
 * advances generation so that lookups begun earlier are dropped.
 */
#include "kit/services/payments/WeChatApi.h"

#include <algorithm>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/services/payments/PaymentSheet.h"
#include "kit/services/payments/WeChatCallback.h"
#include "kit/services/payments/WeChatApiSimulation.h"

#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Application.h"

namespace kit {

namespace {
struct State {
    std::optional<std::string> appId;
    std::string description;
    WeChatSimulation simulation;
    std::vector<WeChatPayRequest> sent;
    std::weak_ptr<PaymentSheet> sheet;
    // Counts resets. A lookup compares it with the value it started under to tell whether its
    // answer is stale.
    std::uint64_t generation = 0;
};
State& state() {
    static State s;
    return s;
}

}  // namespace

bool WeChatApi::registerApp(const std::string& appId, const std::string& description) {
    if (appId.empty()) return false;
    state().appId = appId;
    state().description = description;
    return true;
}

bool WeChatApi::handleOpenURL(const std::string& url, const std::weak_ptr<WeChatApiDelegate>& delegate) {
    // Nothing is read before an app id is registered, because read is given that id.
    if (!state().appId) return false;
    auto answer = WeChatCallback::read(url, *state().appId);
    // No result means the URL is not taken as a callback. A result holding an error is logged and
    // also refused.
    if (!answer) return false;
    if (!*answer) {
        Log::write(answer->error());
        return false;
    }
    if (auto d = delegate.lock()) d->onResp(answer->value());
    return true;
}

namespace {

std::string apiKey() {
    const auto& sim = state().simulation;
    // A key set in the simulation wins over the configuration's "wechatApiKey"; with neither, the
    // key is empty.
    return sim.apiKey ? *sim.apiKey : Config::shared().text("wechatApiKey").value_or("");
}

// Upper-case MD5 of the non-empty fields in name order, "&key=" and the API key.
std::string md5Sign(std::vector<std::pair<std::string, std::string>> fields) {
    // Sorts by name, then value, and skips empty values. With key k, {noncestr:"", appid:"a"}
    // hashes "appid=a&key=k".
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!value.empty()) text += name + "=" + value + "&";
    }
    return Digest::md5Hex(text + "key=" + apiKey(), Digest::HexCase::Upper);
}

std::string requestSign(const WeChatPayRequest& r) {
    // The field signed as "appid" is the request's openID.
    return md5Sign({{"appid", r.openID},
                    {"noncestr", r.nonceStr},
                    {"package", r.package},
                    {"partnerid", r.partnerId},
                    {"prepayid", r.prepayId},
                    {"timestamp", std::to_string(r.timeStamp)}});
}

void answerApp(int result, double after) {
    // ret is 0 for paid, -2 for cancelled and -1 for failed, as the callers here pass it. Delivery
    // waits `after` seconds on the main queue.
    const std::string url = *state().appId + "://pay/?returnKey=&ret=" + std::to_string(result);
    MainQueue::after(after, [url] { Application::shared().handleOpenURL(url, "wechat-client"); });
}

// What the payment service holds for a prepay id: the amount its merchant ordered.
struct PrepayOrder {
    long long totalFee = 0;  // fen
    std::string body;
};

// "10.00" for 1000 fen.
std::string yuan(long long fen) {
    // Adding 100 keeps a leading zero. For 1005 fen this gives "105", then "05", and the result
    // "10.05".
    const std::string cents = std::to_string(100 + fen % 100).substr(1);
    return std::to_string(fen / 100) + "." + cents;
}

void notifyAndAnswer(const WeChatPayRequest& request, const PrepayOrder& order) {
    const auto& sim = state().simulation;
    const std::string url =
        sim.notifyUrl ? *sim.notifyUrl : Config::shared().webApiBase() + "Appapi/OvidraPaymentNotify/index";
    std::vector<std::pair<std::string, std::string>> notify = {{"appid", request.openID},
                                                               {"mch_id", request.partnerId},
                                                               {"prepay_id", request.prepayId},
                                                               {"result_code", "SUCCESS"},
                                                               {"total_fee", std::to_string(order.totalFee)}};
    // The signature covers the five fields above and is computed before sign itself is appended.
    notify.emplace_back("sign", md5Sign(notify));
    // The app is answered paid only once the post ends, whether or not it reached the merchant.
    postPaymentNotify(url, notify, [] { answerApp(0, 0); });
}

// The client asks the payment service what the prepay id stands for before it shows the sheet.
void lookUpOrder(const WeChatPayRequest& request, std::function<void(std::optional<PrepayOrder>)> done) {
    const auto base = Config::shared().text("wechatPayServiceUrl");
    // Without a configured service, the lookup answers at once, inside sendReq, with no order.
    if (!base || base->empty()) return done(std::nullopt);
    auto lookup = HttpRequest::create(*base + "/pay/prepayinfo");
    lookup->setField("appid", request.openID);
    lookup->setField("prepay_id", request.prepayId);
    lookup->setCompletion(
        [done](HttpRequest& r) {
            const auto answer = Json::read(r.responseString());
            // An answer counts only with status 200, a JSON dictionary and a positive numeric
            // total_fee; body may be missing.
            if (r.responseStatus() != 200 || !answer || !answer->isDict()) return done(std::nullopt);
            const Value& fee = (*answer)["total_fee"];
            if (!fee.isNumber() || fee.intValue() <= 0) return done(std::nullopt);
            done(PrepayOrder{fee.intValue(), (*answer)["body"].textOr("")});
        },
        [done](HttpRequest&) { done(std::nullopt); });
    lookup->startAsynchronous();
}

void showSheet(const WeChatPayRequest& request, const PrepayOrder& order) {
    PaymentSheet::Details details{"微信支付", "商户号 " + request.partnerId,
                                  order.body.empty() ? "订单 " + request.prepayId : order.body,
                                  yuan(order.totalFee)};
    auto sheet = PaymentSheet::show(details, [request, order](PaymentSheet::Answer answer) {
        if (answer == PaymentSheet::Answer::Paid) return notifyAndAnswer(request, order);
        answerApp(answer == PaymentSheet::Answer::Cancelled ? -2 : -1, 0);
    });
    // Without a key window, the payment fails after the simulation's delay.
    if (!sheet) {
        answerApp(-1, state().simulation.answerAfter);
        return;
    }
    state().sheet = sheet;
}

}  // namespace

bool WeChatApi::sendReq(const WeChatPayRequest& request) {
    State& s = state();
    // Returns false only without a registered app or an installed client. Past this point the
    // request is recorded and true is returned.
    if (!s.appId || !s.simulation.installed) return false;
    s.sent.push_back(request);
    // With answers off, the request is kept but the app never hears back.
    if (!s.simulation.answers) return true;
    if (request.sign.empty() || request.sign != requestSign(request)) {
        Log::write("微信: 支付请求签名错误");
        answerApp(-1, s.simulation.answerAfter);
        return true;
    }
    // A fixed result skips the order lookup and the sheet.
    if (s.simulation.payResult) {
        answerApp(*s.simulation.payResult, s.simulation.answerAfter);
        return true;
    }
    const std::uint64_t generation = s.generation;
    lookUpOrder(request, [request, generation](std::optional<PrepayOrder> order) {
        if (state().generation != generation) return;  // the simulation was reset meanwhile
        if (!order) {
            Log::write("微信: 找不到预支付订单");
            answerApp(-1, state().simulation.answerAfter);
            return;
        }
        showSheet(request, *order);
    });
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
std::shared_ptr<View> WeChatSimulation::sheet() {
    return state().sheet.lock();
}
WeChatPayRequest WeChatSimulation::signedRequest(const std::string& prepayId, std::uint32_t timeStamp) {
    WeChatPayRequest request;
    // Signed with the current key, so it passes sendReq's check unless the key changes before
    // sending. The nonce is the upper-case MD5 of the timestamp.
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
    // The next generation is taken before State is replaced, so it survives the reset rather than
    // falling back to zero.
    const std::uint64_t generation = state().generation + 1;
    state() = State{};
    state().generation = generation;
}

}  // namespace kit
