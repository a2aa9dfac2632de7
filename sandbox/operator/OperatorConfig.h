#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// The keys, ids and hosts the sandbox shares with the app, read from the same configuration
// file. Resolution: an explicit path, else $OVIDRA_CONFIG, else <resources>/config/default.json
// where <resources> is $OVIDRA_RESOURCES or the build's default resource folder. An empty
// $OVIDRA_CONFIG names no file: load refuses it.
struct OperatorConfig {
    std::string verifyKeyString;
    std::string signingKey;
    std::string cipherKey;
    std::uint64_t cipherIvHigh = 0;
    std::uint64_t cipherIvLow = 0;
    std::string webApiHost;          // host[:port]
    std::string accountHistoryHost;  // host[:port]
    std::string webAppHost;          // host[:port]
    // The payment services' keys for the notify they post when an order is paid; empty: every
    // notify is refused.
    std::string alipayNotifyKey;
    std::string wechatApiKey;
    // The merchant's WeChat app and merchant ids: a WeChat notify for another app is refused.
    std::string wechatAppId;
    std::string wechatPartnerId;
    std::string customerServiceTel;  // shown on the product site page; optional
    std::string statisticsAppKey;  // the feedback service checks it

    Bytes cipherIv() const { return SandboxCrypto::ivFromHalves(cipherIvHigh, cipherIvLow); }
    // The port named by webApiHost, if it names one.
    std::optional<int> webApiPort() const;

    // The app's resources folder: $OVIDRA_RESOURCES, else the build's resources folder.
    static std::string resourcesFolder();
    static std::string resolvePath(const std::string& explicitPath = {});
    // Nothing, with the reason in *error, when the file is missing, is not JSON or lacks a key.
    static std::optional<OperatorConfig> load(const std::string& path, std::string* error = nullptr);
    static std::optional<OperatorConfig> loadDefault(std::string* error = nullptr) {
        return load(resolvePath(), error);
    }
};

}  // namespace sandbox
