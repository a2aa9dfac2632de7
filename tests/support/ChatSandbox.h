#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "kit/crypto/Random.h"
#include "kit/foundation/RunLoop.h"

#include "kit/services/chat/ChatClient.h"
#include "sandbox/chat/ChatServer.h"
#include "sandbox/chat/DeskAgent.h"

namespace testsupport {

// How long a helper waits for a peer's answer: generous, since it costs nothing when things work
// and a busy machine needs it.
inline constexpr double kPatienceSeconds = 60;

// Starts the sandbox chat server (Prosody on free loopback ports, its own data folder, TLS with
// its own authority). Tests register accounts freely, so registration is not throttled unless
// `options` says so. Nothing (after a test failure) when it cannot start.
inline sandbox::ChatServerOptions testServerOptions() {
    sandbox::ChatServerOptions options;
    options.registration = sandbox::ChatServerOptions::Registration::Unlimited;
    return options;
}
inline std::unique_ptr<sandbox::ChatServer> startChatServer(sandbox::ChatServerOptions options = testServerOptions()) {
    auto server = std::make_unique<sandbox::ChatServer>(std::move(options));
    std::string error;
    if (!server->start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return server;
}

// The service desk answering as `account` on that server.
inline std::unique_ptr<sandbox::DeskAgent> startDesk(const sandbox::ChatServer& server,
                                                     const std::string& account = "customerservice") {
    sandbox::DeskAgentOptions options;
    options.host = server.host();
    options.port = server.c2sPort();
    options.domain = server.domain();
    options.account = account;
    options.caFile = server.caFile();
    auto desk = std::make_unique<sandbox::DeskAgent>(options);
    std::string error;
    if (!desk->start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return desk;
}

// An account name no other test takes: "IOS-" and twelve random hex digits.
inline std::string uniqueAccount() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return name;
}

// Client options for that server with the account stores in `folder`.
inline kit::ChatClientOptions chatOptions(const sandbox::ChatServer& server, const std::string& folder) {
    kit::ChatClientOptions options;
    options.host = server.host();
    options.port = server.c2sPort();
    options.domain = server.domain();
    options.uploadService = server.uploadService();
    options.tlsCaFile = server.caFile();
    options.storeFolder = folder;
    return options;
}

// Registers `name` through `client` (or logs in) and runs the main loop until the answer comes;
// the answer is checked to arrive on the main loop. The error, or nothing on success.
inline std::optional<kit::ChatError> registerAccount(kit::ChatClient& client, const std::string& name,
                                                     const std::string& password) {
    bool done = false;
    std::optional<kit::ChatError> result;
    client.asyncRegisterNewAccount(name, password, [&](auto&, auto&, const std::optional<kit::ChatError>& e) {
        EXPECT_TRUE(kit::RunLoop::main().isLoopThread());
        result = e;
        done = true;
    });
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return done; }, kPatienceSeconds));
    return result;
}
inline std::optional<kit::ChatError> login(kit::ChatClient& client, const std::string& name,
                                           const std::string& password) {
    bool done = false;
    std::optional<kit::ChatError> result;
    client.asyncLogin(name, password, [&](const kit::Value&, const std::optional<kit::ChatError>& e) {
        EXPECT_TRUE(kit::RunLoop::main().isLoopThread());
        result = e;
        done = true;
    });
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return done; }, kPatienceSeconds));
    return result;
}

// A fixture whose tests share one chat server, started before the suite's first test and stopped
// after its last (the server takes a moment to start). `Base` is the fixture it adds it to.
template <class Base = ::testing::Test>
class ChatServerSuite : public Base {
protected:
    static void SetUpTestSuite() { server_ = startChatServer().release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static inline sandbox::ChatServer* server_ = nullptr;
};

// The same with a desk agent answering on that server.
template <class Base = ::testing::Test>
class ChatPeers : public ChatServerSuite<Base> {
protected:
    using Suite = ChatServerSuite<Base>;
    static void SetUpTestSuite() {
        Suite::SetUpTestSuite();
        if (Suite::server_) desk_ = startDesk(*Suite::server_).release();
    }
    static void TearDownTestSuite() {
        delete desk_;
        desk_ = nullptr;
        Suite::TearDownTestSuite();
    }
    static inline sandbox::DeskAgent* desk_ = nullptr;
};
using ChatPeersTest = ChatPeers<>;

}  // namespace testsupport
