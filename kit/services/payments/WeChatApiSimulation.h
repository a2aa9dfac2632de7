#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/payments/WeChatApi.h"

namespace kit {

class View;

// Controls of the simulated WeChat client, for tests, the window and scripts. The client checks
// each pay request's MD5 sign with the merchant's API key (a bad sign answers -1, no payment),
// asks the payment service (POST "<wechatPayServiceUrl>/pay/prepayinfo", the sandbox's) what the
// prepay id stands for (an unknown one answers -1), then shows its payment sheet with the amount;
// "确认付款" posts an MD5-signed notify (appid, mch_id, prepay_id, result_code, total_fee in fen,
// sign) to the merchant's notify address and answers 0 through the app's URL, "取消" answers -2
// and "模拟失败" -1.
struct WeChatSimulation {
    bool installed = true;
    // Set: the user has already decided; the client answers this code by itself (after the sign
    // check), with no sheet and no notify.
    std::optional<int> payResult;
    double answerAfter = 1;  // seconds on the run loop's clock before a self-answer
    bool answers = true;     // false: the user never comes back
    // The API key signs are checked with; the configuration's "wechatApiKey" when not set.
    std::optional<std::string> apiKey;
    // Where paid orders are reported; the web API base + "Appapi/OvidraPaymentNotify/index" when
    // not set.
    std::optional<std::string> notifyUrl;

    static WeChatSimulation& shared();
    static std::optional<std::string> registeredAppId();
    static std::string registeredDescription();
    static const std::vector<WeChatPayRequest>& sentRequests();
    // The sheet on show, if any.
    static std::shared_ptr<View> sheet();
    // A request for the prepay id signed as the merchant signs it, with the configured ids and key.
    static WeChatPayRequest signedRequest(const std::string& prepayId, std::uint32_t timeStamp = 1700000000);
    static void reset();
};

}  // namespace kit
