#pragma once

#include <optional>
#include <string>

#include "kit/foundation/Result.h"
#include "kit/services/payments/WeChatApi.h"

namespace kit {

// The address through which the payment client answers the app: "<appId>://pay/?returnKey=…&ret=N"
// is a pay answer (ret: 0 paid, -1 failed, -2 cancelled); another host under the app's scheme is
// some other answer. It comes from outside the app, so it is read with care.
class WeChatCallback {
public:
    // Nothing when the address is not an answer for this app; else the answer, or why it cannot be
    // read (a pay answer without a readable "ret").
    static std::optional<Result<WeChatResponse>> read(const std::string& url, const std::string& appId);
};

}  // namespace kit
