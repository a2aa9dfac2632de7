#pragma once

#include <optional>
#include <string>

// The merchant's Alipay settings and the making of a signed order string. The partner id, the
// seller account and the order-signing key come from the configuration ("alipayPartner",
// "alipaySeller", and the key's Base64 body in "alipayPrivateKey" or, when set, read from the file
// "alipayPrivateKeyFile" names).
class AlipayRequestConfig {
public:
    static constexpr const char* kService = "mobile.securitypay.pay";
    static constexpr const char* kPaymentType = "1";
    static constexpr const char* kInputCharset = "UTF-8";
    static constexpr const char* kAppScheme = "tovic";

    static std::string partner();
    static std::string seller();
    // Nothing when neither setting holds a key or the file cannot be read.
    static std::optional<std::string> privateKey();

    // The complete order string (order, its signature, its sign type) for the payment service with
    // the app's service, payment type, charset, key and scheme; nothing when a value would break
    // the order string's form or signing failed.
    static std::optional<std::string> alipayWithPartner(
        const std::string& partner, const std::string& seller, const std::string& tradeNO,
        const std::string& productName, const std::string& productDescription, const std::string& amount,
        const std::string& notifyURL, const std::string& itBPay);
    static std::optional<std::string> alipayWithPartner(
        const std::string& partner, const std::string& seller, const std::string& tradeNO,
        const std::string& productName, const std::string& productDescription, const std::string& amount,
        const std::string& notifyURL, const std::string& service, const std::string& paymentType,
        const std::string& inputCharset, const std::string& itBPay, const std::string& privateKey);
    static std::optional<std::string> genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                    const std::string& orderSpec);
};

class AlipayToolKit {
public:
    // The current time in seconds since 1970 times 10000, in decimal.
    static std::string genTradeNoWithTime();
};
