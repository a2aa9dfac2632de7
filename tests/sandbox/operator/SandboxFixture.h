/*
 * Test base that starts a real operator server on a loopback port and talks to it over plain HTTP.
 * SetUp starts it with default options, and a test can call startServer again with its own options
 * to replace it. call signs the fields with the running server's config, posts them as a form and
 * parses the answer.
 */
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "SignedForm.h"
#include "sandbox/operator/OperatorServer.h"

namespace sandbox_test {

// A sandbox on a free loopback port and a plain HTTP client to it.
class SandboxFixture : public ::testing::Test {
protected:
    void SetUp() override { startServer({}); }

    void startServer(sandbox::OperatorOptions options) {
        std::string error;
        auto config = sandbox::OperatorConfig::loadDefault(&error);
        ASSERT_TRUE(config) << error;
        options.config = *config;
        // Without a clock of their own, tests see a fixed Unix time, so time-dependent answers
        // repeat from run to run.
        if (!options.unixClock) options.unixClock = [] { return 1700000000.0; };
        // The old server is destroyed before the new one is built, so two never run side by side.
        server.reset();
        server = std::make_unique<sandbox::OperatorServer>(std::move(options));
        ASSERT_TRUE(server->start(&error)) << error;
        ASSERT_GT(server->port(), 0);
    }

    // A new client per request, with a 5-second connect and 10-second read timeout, so a stuck
    // server fails the test instead of hanging it.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

    httplib::Result postBody(const std::string& path, const std::string& body) const {
        return client().Post(("/" + path).c_str(), body, "application/x-www-form-urlencoded; charset=utf-8");
    }

    // Signs the plain fields as the app does, posts them and reads the JSON answer.
    nlohmann::json call(const std::string& path, Fields plain) const {
        const auto result = postBody(path, formBody(signFields(server->config(), std::move(plain))));
        // A transport failure yields a null JSON; a body that is not JSON yields nlohmann's
        // discarded value, since parsing runs with exceptions off.
        if (!result) return nlohmann::json();
        return nlohmann::json::parse(result->body, nullptr, false);
    }

    const sandbox::OperatorConfig& config() const { return server->config(); }

    std::unique_ptr<sandbox::OperatorServer> server;
};

}  // namespace sandbox_test
