#include "wallet/Order.h"

#include <algorithm>

std::vector<std::pair<const char*, const std::optional<std::string>*>> Order::fields() const {
    return {{"partner", &partner},          {"seller_id", &seller},
            {"out_trade_no", &tradeNO},     {"subject", &productName},
            {"body", &productDescription},  {"total_fee", &amount},
            {"notify_url", &notifyURL},     {"service", &service},
            {"payment_type", &paymentType}, {"_input_charset", &inputCharset},
            {"it_b_pay", &itBPay},          {"show_url", &showUrl},
            {"sign_date", &rsaDate},        {"app_id", &appID}};
}

std::string Order::description() const {
    std::string text;
    for (const auto& [key, value] : fields()) {
        if (!*value) continue;
        if (value != &partner) text += "&";
        text += std::string(key) + "=\"" + **value + "\"";
    }
    for (const auto& [key, value] : extraParams_) text += "&" + key + "=\"" + value + "\"";
    return text;
}

bool Order::isSafeValue(const std::string& value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c == '"' || c == '&' || c == '\n' || c == '\r' || c == '\0'; });
}

bool Order::isSafe() const {
    for (const auto& [key, value] : fields()) {
        if (*value && !isSafeValue(**value)) return false;
    }
    return std::all_of(extraParams_.begin(), extraParams_.end(),
                       [](const auto& p) { return isSafeValue(p.first) && isSafeValue(p.second); });
}
