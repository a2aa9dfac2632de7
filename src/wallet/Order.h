#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// One Alipay order as the payment service reads it: key="value" pairs joined by "&".
class Order {
public:
    static Order order() { return Order(); }

    std::optional<std::string> partner;             // partner
    std::optional<std::string> seller;              // seller_id
    std::optional<std::string> tradeNO;             // out_trade_no
    std::optional<std::string> productName;         // subject
    std::optional<std::string> productDescription;  // body
    std::optional<std::string> amount;              // total_fee
    std::optional<std::string> notifyURL;           // notify_url
    std::optional<std::string> service;             // service
    std::optional<std::string> paymentType;         // payment_type
    std::optional<std::string> inputCharset;        // _input_charset
    std::optional<std::string> itBPay;              // it_b_pay
    std::optional<std::string> showUrl;             // show_url
    std::optional<std::string> rsaDate;             // sign_date
    std::optional<std::string> appID;               // app_id

    // Further keys, in order, after the fields above.
    const std::vector<std::pair<std::string, std::string>>& extraParams() const { return extraParams_; }
    std::vector<std::pair<std::string, std::string>>& extraParams() { return extraParams_; }

    // The order string: every set field as key="value", the partner first without "&". Values go
    // in as they are; see isSafeValue for what must not reach here.
    std::string description() const;

    // False for a value that would change the order string's structure: a double quote, "&", a
    // line break or NUL.
    static bool isSafeValue(const std::string& value);
    // Every set field and extra value is safe.
    bool isSafe() const;

private:
    std::vector<std::pair<const char*, const std::optional<std::string>*>> fields() const;
    std::vector<std::pair<std::string, std::string>> extraParams_;
};
