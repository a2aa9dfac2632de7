#pragma once

#include <optional>
#include <string>

#include "base/QQViewController.h"

// The merchant's Alipay settings, and a screen-shaped copy of the charge screen's Alipay
// operations that no screen opens. The partner id, the seller account and the order-signing key
// come from the configuration ("alipayPartner", "alipaySeller", and the key's Base64 body in
// "alipayPrivateKey" or, when set, read from the file "alipayPrivateKeyFile" names: its body, or a
// PEM text of the key as PKCS#8 or as PKCS#1).
class AlipayRequestConfig : public QQViewController {
public:
    static constexpr const char* kService = "mobile.securitypay.pay";
    static constexpr const char* kPaymentType = "1";
    static constexpr const char* kInputCharset = "UTF-8";
    static constexpr const char* kAppScheme = "tovic";

    static std::string partner();
    static std::string seller();
    // The key's PKCS#8 Base64 body (a PKCS#1 PEM file's key given its PKCS#8 wrapping); nothing
    // when neither setting holds a key or the file cannot be read.
    static std::optional<std::string> privateKey();

    // The order string of an order filled with these values; nothing when a value would break the
    // string's form (a server value with a quote, "&" or a line break could add fields of its own
    // to what we sign).
    // Without a trade number the order has no out_trade_no field.
    static std::optional<std::string> orderSpec(const std::string& partner, const std::string& seller,
                                                const std::optional<std::string>& tradeNO,
                                                const std::string& productName,
                                                const std::string& productDescription,
                                                const std::string& amount, const std::string& notifyURL,
                                                const std::string& service, const std::string& paymentType,
                                                const std::string& inputCharset, const std::string& itBPay);

    std::string className() const override { return "AlipayRequestConfig"; }

    std::string nsstate;
    bool FirstBuy = false;

    // Adds the app's service, payment type, charset, key and scheme and calls the long form.
    void alipayWithPartner(const std::string& partner, const std::string& seller, const std::string& tradeNO,
                           const std::string& productName, const std::string& productDescription,
                           const std::string& amount, const std::string& notifyURL,
                           const std::string& itBPay);
    // Fills and signs the order; the signature is neither kept nor paid with.
    void alipayWithPartner(const std::string& partner, const std::string& seller, const std::string& tradeNO,
                           const std::string& productName, const std::string& productDescription,
                           const std::string& amount, const std::string& notifyURL,
                           const std::string& service, const std::string& paymentType,
                           const std::string& inputCharset, const std::string& itBPay,
                           const std::string& privateKey, const std::string& appScheme);
    // The order string's signature with NewRSADataSigner; nothing when signing failed.
    static std::optional<std::string> genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                    const std::string& orderSpec);
};

class AlipayToolKit {
public:
    // The current time in seconds since 1970 times 10000, in decimal.
    static std::string genTradeNoWithTime();
};
