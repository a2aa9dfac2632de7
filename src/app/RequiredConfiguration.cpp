#include "app/RequiredConfiguration.h"

#include "kit/foundation/Config.h"

const std::vector<std::string>& requiredConfigurationKeys() {
    static const std::vector<std::string> keys = {
        "webApiHost",
        "verifyKeyString",
        "signingKey",
        "cipherKey",
        "cipherIvHigh",
        "cipherIvLow",
        "messagingAppKey",
        "messagingServiceAccount",
        "messagingVisitorPassword",
        "venueKeySeed",
        "wechatAppId",
        "wechatPartnerId",
        "wechatApiKey",
        "alipayPartner",
        "alipaySeller",
        "alipayPrivateKey",
    };
    return keys;
}

std::optional<std::string> configurationProblem(const kit::Config& config) {
    std::string missing;
    for (const auto& key : requiredConfigurationKeys()) {
        auto value = config.text(key);
        if (value && !value->empty()) continue;
        missing += (missing.empty() ? "" : ", ") + key;
    }
    if (missing.empty()) return std::nullopt;
    auto file = config.path();
    return "the configuration " + (file.empty() ? std::string("values") : "file " + file) + " lack" +
           (file.empty() ? "" : "s") + " " + missing;
}
