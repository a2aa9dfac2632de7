#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// The pay request the app hands to the WeChat client.
struct WeChatPayRequest {
    std::string openID;  // the app id
    std::string partnerId;
    std::string prepayId;
    std::string nonceStr;
    std::uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
};

// What the WeChat client answers through the app's URL. `isPayResponse` tells a pay result from
// the other kinds of answer.
struct WeChatResponse {
    bool isPayResponse = false;
    int errCode = 0;  // 0 paid, -1 failed, -2 cancelled by the user
    std::string errStr;
    std::string returnKey;
};

class WeChatApiDelegate {
public:
    virtual ~WeChatApiDelegate() = default;
    virtual void onResp(const WeChatResponse& response) = 0;
};

// The WeChat client SDK as the app uses it: registration, pay requests and the URL by which the
// WeChat client returns to the app. This build talks to a simulated WeChat client that answers
// a pay request by opening the app's URL, as the real one does; its controls are in
// WeChatApiSimulation.h.
class WeChatApi {
public:
    static bool registerApp(const std::string& appId, const std::string& description);
    // Reads a URL that opened the app. Only URLs of the registered app id's scheme are accepted;
    // the response goes to the delegate (if it still exists) before this returns.
    static bool handleOpenURL(const std::string& url, const std::weak_ptr<WeChatApiDelegate>& delegate);
    // Hands a pay request to the WeChat client; false when no app is registered.
    static bool sendReq(const WeChatPayRequest& request);
};

}  // namespace kit
