#include "wallet/AlipayRequestConfig.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string_view>

#include "kit/crypto/Rsa.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "wallet/Order.h"
#include "wallet/RSADataSigner.h"

namespace {

constexpr std::string_view kPkcs1Begin = "-----BEGIN RSA PRIVATE KEY-----";

// The signer takes the PKCS#8 body; a PKCS#1 key ("RSA PRIVATE KEY", what many tools still write)
// is the same key inside fewer wrappings, and is given the PKCS#8 ones. Nothing when the body
// reads as no key.
std::optional<std::string> pkcs8FromPkcs1(const std::string& body) {
    std::string pem = std::string(kPkcs1Begin) + "\n";
    for (std::size_t at = 0; at < body.size(); at += 64) pem += body.substr(at, 64) + "\n";
    pem += "-----END RSA PRIVATE KEY-----\n";
    return kit::Rsa::pkcs8Body(pem);
}

}  // namespace

std::string AlipayRequestConfig::partner() {
    return kit::Config::shared().text("alipayPartner").value_or("");
}

std::string AlipayRequestConfig::seller() {
    return kit::Config::shared().text("alipaySeller").value_or("");
}

std::optional<std::string> AlipayRequestConfig::privateKey() {
    auto& config = kit::Config::shared();
    if (auto file = config.text("alipayPrivateKeyFile"); file && !file->empty()) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            kit::Log::write("支付宝私钥文件无法读取: " + *file);
            return std::nullopt;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string key;
        bool pkcs1 = false;
        // The file may hold the body alone or a whole PEM text, PKCS#8 or PKCS#1; only the body
        // is kept.
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("-----", 0) != 0) {
                key += line;
            } else if (line == kPkcs1Begin) {
                pkcs1 = true;
            }
        }
        if (key.empty()) {
            kit::Log::write("支付宝私钥文件没有私钥: " + *file);
            return std::nullopt;
        }
        if (pkcs1) {
            // No key: kept as it is, for the start-up check to refuse by the key's name.
            if (auto wrapped = pkcs8FromPkcs1(key)) return wrapped;
        }
        return key;
    }
    auto key = config.text("alipayPrivateKey");
    if (!key || key->empty()) return std::nullopt;
    return key;
}

std::optional<std::string> AlipayRequestConfig::orderSpec(
    const std::string& partner, const std::string& seller, const std::optional<std::string>& tradeNO,
    const std::string& productName, const std::string& productDescription, const std::string& amount,
    const std::string& notifyURL, const std::string& service, const std::string& paymentType,
    const std::string& inputCharset, const std::string& itBPay) {
    Order order = Order::order();
    order.partner = partner;
    order.seller = seller;
    order.tradeNO = tradeNO;
    order.productName = productName;
    order.productDescription = productDescription;
    order.amount = amount;
    order.notifyURL = notifyURL;
    order.service = service;
    order.paymentType = paymentType;
    order.inputCharset = inputCharset;
    order.itBPay = itBPay;
    if (!order.isSafe()) {
        kit::Log::write("订单参数含有非法字符，未签名");
        return std::nullopt;
    }
    return order.description();
}

void AlipayRequestConfig::alipayWithPartner(const std::string& partner, const std::string& seller,
                                            const std::string& tradeNO, const std::string& productName,
                                            const std::string& productDescription, const std::string& amount,
                                            const std::string& notifyURL, const std::string& itBPay) {
    const auto key = privateKey();
    if (!key) return;
    alipayWithPartner(partner, seller, tradeNO, productName, productDescription, amount, notifyURL, kService,
                      kPaymentType, kInputCharset, itBPay, *key, kAppScheme);
}

void AlipayRequestConfig::alipayWithPartner(const std::string& partner, const std::string& seller,
                                            const std::string& tradeNO, const std::string& productName,
                                            const std::string& productDescription, const std::string& amount,
                                            const std::string& notifyURL, const std::string& service,
                                            const std::string& paymentType, const std::string& inputCharset,
                                            const std::string& itBPay, const std::string& privateKey,
                                            const std::string& /*appScheme*/) {
    const auto spec = orderSpec(partner, seller, tradeNO, productName, productDescription, amount, notifyURL,
                                service, paymentType, inputCharset, itBPay);
    if (spec) (void)genSignedStringWithPrivateKey(privateKey, *spec);
}

std::optional<std::string> AlipayRequestConfig::genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                              const std::string& orderSpec) {
    return NewRSADataSigner(privateKey)->signString(orderSpec);
}

std::string AlipayToolKit::genTradeNoWithTime() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::to_string(static_cast<long long>(seconds) * 10000);
}
