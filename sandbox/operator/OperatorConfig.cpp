#include "sandbox/operator/OperatorConfig.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace sandbox {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The two IV halves are written as text ("0x..." or decimal) so that JSON readers that keep
// numbers as doubles cannot round them; a plain JSON integer is accepted as well, a negative one
// (a signed 64-bit integer's way of holding a half at or above 2^63) as its two's-complement bits,
// as the app reads it.
std::optional<std::uint64_t> readHalf(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (!value.is_string()) return std::nullopt;
    // Exactly "0x" with hexadecimal digits, or decimal digits, as the app reads them: C's automatic
    // base would take "010" as octal and " -1" as 2^64 - 1, and the two would decrypt apart.
    std::string_view text = value.get_ref<const std::string&>();
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<int> OperatorConfig::webApiPort() const {
    const auto colon = webApiHost.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string digits = webApiHost.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(digits);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::string OperatorConfig::resourcesFolder() {
    if (const char* env = std::getenv("OVIDRA_RESOURCES"); env && *env) return env;
#ifdef OVIDRA_DEFAULT_RESOURCES
    return OVIDRA_DEFAULT_RESOURCES;
#else
    return "resources";
#endif
}

std::string OperatorConfig::resolvePath(const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    // Set but empty is passed on (and refused by load), never read as "the default file".
    if (const char* env = std::getenv("OVIDRA_CONFIG")) return env;
    return resourcesFolder() + "/config/default.json";
}

std::optional<OperatorConfig> OperatorConfig::load(const std::string& path, std::string* error) {
    if (path.empty()) {
        setError(error, "$OVIDRA_CONFIG is set but names no file");
        return std::nullopt;
    }
    // A folder opens as a stream and reads as nothing, which would be reported as "not JSON".
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        setError(error, "configuration file " + path + " is a folder, not a file");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, "cannot read configuration file " + path);
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const nlohmann::json root = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!root.is_object()) {
        setError(error, "configuration file " + path + " is not a JSON object");
        return std::nullopt;
    }
    OperatorConfig config;
    const std::pair<const char*, std::string*> texts[] = {
        {"verifyKeyString", &config.verifyKeyString},
        {"signingKey", &config.signingKey},
        {"cipherKey", &config.cipherKey},
        {"webApiHost", &config.webApiHost},
        {"accountHistoryHost", &config.accountHistoryHost},
        {"webAppHost", &config.webAppHost},
    };
    for (const auto& [key, target] : texts) {
        const auto it = root.find(key);
        if (it == root.end() || !it->is_string()) {
            setError(error, std::string("configuration key ") + key + " is missing or not text");
            return std::nullopt;
        }
        *target = it->get<std::string>();
    }
    for (const auto& [key, target] : {std::pair{"alipayNotifyKey", &config.alipayNotifyKey},
                                      std::pair{"wechatApiKey", &config.wechatApiKey},
                                      std::pair{"wechatAppId", &config.wechatAppId},
                                      std::pair{"wechatPartnerId", &config.wechatPartnerId},
                                      std::pair{"statisticsAppKey", &config.statisticsAppKey}}) {
        if (const auto it = root.find(key); it != root.end() && it->is_string()) *target = it->get<std::string>();
    }
    if (const auto tel = root.find("customerServiceTel"); tel != root.end() && tel->is_string())
        config.customerServiceTel = tel->get<std::string>();
    const std::pair<const char*, std::uint64_t*> halves[] = {{"cipherIvHigh", &config.cipherIvHigh},
                                                             {"cipherIvLow", &config.cipherIvLow}};
    for (const auto& [key, target] : halves) {
        const auto it = root.find(key);
        const auto value = it == root.end() ? std::nullopt : readHalf(*it);
        if (!value) {
            setError(error, std::string("configuration key ") + key +
                                " is missing or not a 64-bit number (a JSON integer from "
                                "-9223372036854775808 to 18446744073709551615, or decimal or \"0x\" "
                                "hexadecimal text)");
            return std::nullopt;
        }
        *target = *value;
    }
    return config;
}

}  // namespace sandbox
