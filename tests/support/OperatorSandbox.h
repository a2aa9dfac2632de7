#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kit/foundation/Config.h"
#include "sandbox/operator/OperatorServer.h"

namespace testsupport {

// Starts the sandbox operator on a free loopback port with the default configuration and points
// the app's three hosts (and the WeChat Pay service's address) at it. Nothing (after a test failure) when it cannot start.
inline std::unique_ptr<sandbox::OperatorServer> startOperator(sandbox::OperatorOptions options = {}) {
    std::string error;
    auto config = sandbox::OperatorConfig::loadDefault(&error);
    if (!config) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    options.config = *config;
    auto server = std::make_unique<sandbox::OperatorServer>(std::move(options));
    if (!server->start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    for (const char* host : {"webApiHost", "webAppHost", "accountHistoryHost"})
        kit::Config::shared().set(host, server->host());
    // The sandbox also stands in for the WeChat Pay service.
    kit::Config::shared().set("wechatPayServiceUrl", "http://" + server->host());
    return server;
}

}  // namespace testsupport
