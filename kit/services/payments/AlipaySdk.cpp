/*
 * Simulates the Alipay payment flow. payOrder records each order string, verifies its RSA-SHA1
 * signature over the part before the sign field, and shows a PaymentSheet whose answer becomes a
 * result dictionary. A paid answer first posts an MD5-signed notify form, and the completion
 * follows once that post ends. Simulation controls, received orders and the sheet on show live in
 * one function-local State that the accessors read and reset replaces. Completions are only ever
 * posted to the main queue, so none runs inside payOrder.
 */
#include "kit/services/payments/AlipaySdk.h"

#include <algorithm>
#include <cstring>

#include "kit/crypto/Digest.h"
#include "kit/crypto/Rsa.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/payments/AlipaySdkSimulation.h"
#include "kit/services/payments/PaymentSheet.h"

namespace kit {

namespace {

constexpr const char* kPaid = "9000";
constexpr const char* kCancelled = "6001";
constexpr const char* kFailed = "4000";

// Built on first use as a function-local static. The sheet is held weakly because the window owns
// it.
struct State {
    AlipaySimulation simulation;
    std::vector<std::string> received;
    std::weak_ptr<PaymentSheet> sheet;
};
State& state() {
    static State s;
    return s;
}

// key="value" pairs joined by "&", in order.
std::vector<std::pair<std::string, std::string>> parseOrder(const std::string& text) {
    // Pieces without '=' are dropped and duplicates are kept. Quotes are stripped only when both
    // ends are quotes, so `a="1"&b=2&c` gives (a,1) and (b,2).
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t amp = text.find('&', start);
        if (amp == std::string::npos) amp = text.size();
        const std::string pair = text.substr(start, amp - start);
        const auto eq = pair.find('=');
        if (eq != std::string::npos) {
            std::string value = pair.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            fields.emplace_back(pair.substr(0, eq), value);
        }
        start = amp + 1;
    }
    return fields;
}

// Gives the first value for a name, or an empty string when the name is absent, so a missing field
// reads the same as an empty one.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return {};
}

// Only '%' followed by two hex digits is decoded, and everything else, '+' included, is copied as
// is: "a%2Bb" becomes "a+b".
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Wraps the Base64 key body in PEM lines of 64 characters for Rsa::verifySha1.
std::string publicKeyPem(const std::string& body) {
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
    return pem + "-----END PUBLIC KEY-----\n";
}

// The signed part of the order string (what precedes "&sign=") verifies with the merchant's key.
bool signatureHolds(const std::string& orderString, std::string* signedPart,
                    std::vector<std::pair<std::string, std::string>>* fields) {
    // The sign value must be quoted; without `&sign="` the order is rejected before any parsing.
    const auto at = orderString.find("&sign=\"");
    if (at == std::string::npos) return false;
    *signedPart = orderString.substr(0, at);
    const auto all = parseOrder(orderString);
    if (field(all, "sign_type") != "RSA") return false;
    *fields = parseOrder(*signedPart);
    // The signature is percent-decoded and then Base64-decoded. A failed decode or a missing key
    // fails verification.
    const auto signature = Base64::decode(percentDecode(field(all, "sign")));
    const auto key = state().simulation.publicKey ? state().simulation.publicKey
                                                  : Config::shared().text("alipayPublicKey");
    if (!signature || !key) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(signedPart->data());
    return Rsa::verifySha1(std::span(bytes, signedPart->size()), *signature, publicKeyPem(*key));
}

// Posting through MainQueue makes the completion run after payOrder has returned.
void answer(const AlipaySdk::Completion& completion, const char* status, const std::string& memo) {
    MainQueue::async([completion, status = std::string(status), memo] {
        if (completion) completion({{"resultStatus", status}, {"memo", memo}});
    });
}

void notifyAndAnswer(const std::vector<std::pair<std::string, std::string>>& order,
                     const AlipaySdk::Completion& completion) {
    const auto& sim = state().simulation;
    const auto key = sim.notifyKey ? sim.notifyKey : Config::shared().text("alipayNotifyKey");
    const std::string url = field(order, "notify_url");
    // Without notify switched on, a key or a notify_url, the payment is reported paid straight
    // away.
    if (!sim.sendsNotify || !key || url.empty()) {
        answer(completion, kPaid, "");
        return;
    }
    std::vector<std::pair<std::string, std::string>> notify = {{"out_trade_no", field(order, "out_trade_no")},
                                                               {"total_fee", field(order, "total_fee")},
                                                               {"trade_status", "TRADE_SUCCESS"}};
    std::string text;
    // The three fields are joined in this fixed order with the key appended directly. sign_type
    // and sign are added afterwards, so the signature does not cover them.
    for (const auto& [name, value] : notify) text += (text.empty() ? "" : "&") + name + "=" + value;
    notify.emplace_back("sign_type", "MD5");
    notify.emplace_back("sign", Digest::md5Hex(text + *key));
    // The app hears of the payment only after the post ends, whether or not it reached the
    // merchant.
    postPaymentNotify(url, notify, [completion] { answer(completion, kPaid, ""); });
}

}  // namespace

AlipaySdk& AlipaySdk::defaultService() {
    static AlipaySdk& service = *new AlipaySdk;  // never destroyed: it may hold a screen's completion
    return service;
}

void AlipaySdk::payOrder(const std::string& orderString, const std::string& scheme, Completion completion) {
    // Recorded before verification, so receivedOrders also lists rejected orders.
    state().received.push_back(orderString);
    std::string signedPart;
    std::vector<std::pair<std::string, std::string>> order;
    // An empty scheme fails like a bad signature, with status 4000.
    if (scheme.empty() || !signatureHolds(orderString, &signedPart, &order)) {
        Log::write("支付宝: 订单签名校验失败");
        answer(completion, kFailed, "订单签名错误");
        return;
    }
    PaymentSheet::Details details{"支付宝", field(order, "seller_id"), field(order, "subject"),
                                  field(order, "total_fee")};
    auto sheet = PaymentSheet::show(details, [order, completion](PaymentSheet::Answer a) {
        if (a == PaymentSheet::Answer::Paid) {
            notifyAndAnswer(order, completion);
        } else {
            answer(completion, a == PaymentSheet::Answer::Cancelled ? kCancelled : kFailed,
                   a == PaymentSheet::Answer::Cancelled ? "用户中途取消" : "支付失败");
        }
    });
    // With no key window there is no sheet, and the payment fails at once.
    if (!sheet) {
        answer(completion, kFailed, "支付宝无法打开");
        return;
    }
    state().sheet = sheet;
}

AlipaySimulation& AlipaySimulation::shared() {
    return state().simulation;
}

const std::vector<std::string>& AlipaySimulation::receivedOrders() {
    return state().received;
}

std::shared_ptr<View> AlipaySimulation::sheet() {
    return state().sheet.lock();
}

void AlipaySimulation::reset() {
    state() = State{};
}

}  // namespace kit
