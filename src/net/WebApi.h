#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"

// The one way every screen talks to the operator's web API: the address, the signed form post
// with its tag and time-out, and the reading of the reply envelope. Screens still own their
// requests and handle their replies themselves.
namespace webtext {
inline constexpr const char* kTitle = "温馨提示";
inline constexpr const char* kOK = "确定";
inline constexpr const char* kOffline = "网络无连接，请检查";
inline constexpr const char* kNoParams = "参数错误！";
inline constexpr const char* kNotDictionary = "网络连接失败，请检查网络";
inline constexpr const char* kUnknownFailure = "获取失败，原因未知";
}  // namespace webtext

class WebApi {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // "http://" + web API host + "/", and a call's address under it.
    static std::string baseAddress();
    static std::string address(std::string_view path);
    // The check every action makes before it sends: no network means send nothing.
    static bool isOffline();

    // Signs the values (an absent value ends them: its name and the later ones go out as the empty
    // text) and posts them in the signed order to `path` under the base address (or to
    // `absoluteAddress` when the server gave one). When the signer gives no set, shows "参数错误！"
    // and returns nothing.
    static std::shared_ptr<kit::HttpRequest> sendSigned(const std::string& path,
                                                        const std::vector<std::optional<std::string>>& values,
                                                        const std::vector<std::string>& names,
                                                        std::weak_ptr<kit::HttpRequestDelegate> delegate,
                                                        int tag, bool absoluteAddress = false);
    // Posts the fields as they are (no signature); no fields makes a plain GET.
    static std::shared_ptr<kit::HttpRequest> sendUnsigned(const std::string& path, const Fields& fields,
                                                          std::weak_ptr<kit::HttpRequestDelegate> delegate,
                                                          int tag);
    // The verify key string, and the field every unsigned call posts: "verifyString" with it.
    static std::string verifyKeyString();
    static Fields verifyStringOnly(const std::string& verifyString = verifyKeyString());

    // The reply as a dictionary, or nothing (not JSON, an array, an HTML error page).
    static std::optional<kit::Value> replyDictionary(const kit::HttpRequest& request);
    // "state" read as an integer is 1.
    static bool succeeded(const kit::Value& reply);
    // "message" when it is a non-empty text, else the fallback.
    static std::string message(const kit::Value& reply, std::string_view fallback = webtext::kUnknownFailure);
    // The standard alert: "温馨提示" / text / "确定".
    static void showAlert(const std::string& text);
    // Writes a failed request's error to the debug log.
    static void logFailure(const kit::HttpRequest& request);
};
