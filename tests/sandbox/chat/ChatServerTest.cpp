#include "sandbox/chat/ChatServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "kit/crypto/Random.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "sandbox/chat/ChatCertificates.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::string uniqueName(const std::string& prefix) {
    const auto bytes = kit::Random::bytes(6);
    std::string name = prefix;
    for (auto b : *bytes) name += "0123456789abcdef"[b % 16];
    return name;
}

bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 60); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One client, driven to completion of each call.
struct Client {
    explicit Client(kit::ChatClientOptions options) : client(kit::ChatClient::create(std::move(options))) {}

    std::optional<kit::ChatError> registerAccount(const std::string& name, const std::string& password) {
        return testsupport::registerAccount(*client, name, password);
    }
    std::optional<kit::ChatError> login(const std::string& name, const std::string& password) {
        return testsupport::login(*client, name, password);
    }

    std::shared_ptr<kit::ChatClient> client;
};

TEST(ChatServerTls, APlainTextServerIsRefusedByDefaultAndOnlyTheServersOwnAuthorityIsTrusted) {
    testsupport::ScratchFolder folder("chat-server-test");
    // The app's shipped configuration, not the test helper's options.
    kit::Config::shared().loadFromArgs(0, nullptr);
    auto defaults = kit::ChatClientOptions::fromConfig();
    EXPECT_EQ(defaults.tls, kit::ChatClientOptions::Tls::Required);

    auto plainOptions = testsupport::testServerOptions();
    plainOptions.tls = sandbox::ChatServerOptions::Tls::Off;
    auto plain = testsupport::startChatServer(plainOptions);
    auto tls = testsupport::startChatServer();
    ASSERT_TRUE(plain && tls);
    EXPECT_EQ(plain->caFile(), "");
    auto plainDesk = testsupport::startDesk(*plain);  // an account that exists there
    ASSERT_TRUE(plainDesk);

    // An authority that signed nothing this server holds.
    const std::string stranger = (folder.path() / "stranger").string();
    ASSERT_TRUE(sandbox::ChatCertificates::ensure(stranger, "localhost"));

    struct Case {
        const char* what;
        const sandbox::ChatServer* server;
        std::string caFile;
        bool works;
    } cases[] = {
        {"plain text server", plain.get(), "", false},
        {"the server's own authority", tls.get(), tls->caFile(), true},
        {"another authority", tls.get(), sandbox::ChatCertificates::caFile(stranger), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto options = defaults;
        options.host = c.server->host();
        options.port = c.server->c2sPort();
        options.domain = c.server->domain();
        options.tlsCaFile = c.caFile;
        options.storeFolder = (folder.path() / uniqueName("store-")).string();
        Client client(options);
        const std::string name = uniqueName("IOS-");
        auto registered = client.registerAccount(name, "visitor-password");
        EXPECT_EQ(!registered, c.works) << (registered ? registered->description : "");
        auto loggedIn = c.server == plain.get() ? client.login("customerservice", "desk-password")
                                                : client.login(name, "visitor-password");
        EXPECT_EQ(!loggedIn, c.works);
        EXPECT_EQ(client.client->isLoggedIn(), c.works);
    }
    kit::Config::shared().loadFromArgs(0, nullptr);
}

TEST(ChatServerRestart, AServerStartedAgainOnItsFolderKnowsTheAccountAtItsOldPortAndAuthority) {
    testsupport::ScratchFolder folder("chat-server-test");
    sandbox::ChatServerOptions options = testsupport::testServerOptions();
    options.dataFolder = (folder.path() / "chat").string();
    const std::string name = uniqueName("IOS-");
    kit::ChatClientOptions clientOptions;
    std::string authority;
    {
        auto first = testsupport::startChatServer(options);
        ASSERT_TRUE(first);
        clientOptions = testsupport::chatOptions(*first, (folder.path() / "store").string());
        authority = readFile(first->caFile());
        Client client(clientOptions);
        ASSERT_FALSE(client.registerAccount(name, "visitor-password"));
        ASSERT_FALSE(client.login(name, "visitor-password"));
    }  // the first run ends: the server stops, its folder stays

    auto second = testsupport::startChatServer(options);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->c2sPort(), clientOptions.port);  // the app's configured port still holds
    EXPECT_EQ(readFile(second->caFile()), authority);  // and so does the authority it trusts
    Client client(clientOptions);
    EXPECT_FALSE(client.login(name, "visitor-password"));
    EXPECT_TRUE(client.client->isLoggedIn());
    auto again = client.registerAccount(name, "other");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, kit::ChatError::kAccountExists);
}

TEST(ChatServerRegistration, AServerAsDeployedThrottlesRegistrationsFromOneAddressLoopbackIncluded) {
    sandbox::ChatServerOptions options;  // as scripts/run starts it, not the tests' exemption
    // The burst is earned back over the window: one a minute as deployed, which a loaded machine can
    // take over the ten registrations below. A day stands for "not while this test runs".
    options.registrationWindowSeconds = 24 * 3600;
    auto server = testsupport::startChatServer(options);
    ASSERT_TRUE(server);
    auto desk = testsupport::startDesk(*server);  // the first registration
    ASSERT_TRUE(desk);
    testsupport::ScratchFolder folder("chat-server-test");
    Client client(testsupport::chatOptions(*server, folder.path().string()));
    for (int i = 1; i < 10; ++i) ASSERT_FALSE(client.registerAccount(uniqueName("IOS-"), "visitor-password")) << i;
    auto refused = client.registerAccount(uniqueName("IOS-"), "visitor-password");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->code, kit::ChatError::kAccountExists);

    // A desk started again meanwhile is refused its registration too, and still logs in.
    desk.reset();
    desk = testsupport::startDesk(*server);
    ASSERT_TRUE(desk);
    EXPECT_TRUE(desk->isOnline());
}

// Two sandboxes started in the same instant from folders that kept the same ports: the ports go to
// one of them, and the other must not take that one's listener for its own.
TEST(ChatServerRestart, TwoServersStartedAtOnceOnTheSameKeptPortsEachListenOnTheirOwn) {
    testsupport::ScratchFolder folder("chat-server-test");
    sandbox::ChatServerOptions a = testsupport::testServerOptions(), b = a;
    a.dataFolder = (folder.path() / "a").string();
    b.dataFolder = (folder.path() / "b").string();
    for (const auto* options : {&a, &b}) ASSERT_TRUE(testsupport::startChatServer(*options));  // certificates
    fs::copy_file(fs::path(a.dataFolder) / "ports", fs::path(b.dataFolder) / "ports",
                  fs::copy_options::overwrite_existing);

    // Prosody ends with the thread that started it: the other start's thread lasts as long as the test.
    struct Starter {
        std::promise<std::unique_ptr<sandbox::ChatServer>> started;
        std::promise<void> testEnds;
        std::thread thread;
        ~Starter() {
            testEnds.set_value();
            thread.join();
        }
    } starter;
    starter.thread = std::thread([&] {
        starter.started.set_value(testsupport::startChatServer(b));
        starter.testEnds.get_future().wait();
    });
    auto first = testsupport::startChatServer(a);
    auto other = starter.started.get_future().get();
    ASSERT_TRUE(first && other);
    EXPECT_NE(first->c2sPort(), other->c2sPort());
    EXPECT_NE(first->httpPort(), other->httpPort());
    // Each answers on its ports: a desk logs in to both.
    for (const auto* server : {first.get(), other.get()}) {
        auto desk = testsupport::startDesk(*server);
        EXPECT_TRUE(desk && desk->isOnline());
    }
}

// Restores the process's umask when the test ends.
struct OpenUmask {
    OpenUmask() : saved(::umask(0)) {}
    ~OpenUmask() { ::umask(saved); }
    mode_t saved;
};

// The server's folder holds the accounts, the messages and who wrote to the desk: under any umask
// none of it is readable by others, the configuration and the log included.
TEST(ChatServerFiles, UnderAnOpenUmaskTheServersAndTheDesksFilesAreTheOwnersAlone) {
    testsupport::ScratchFolder folder("chat-server-test");
    const fs::path data = folder.path() / "chat";
    OpenUmask open;
    {
        sandbox::ChatServerOptions options = testsupport::testServerOptions();
        options.dataFolder = data.string();
        auto server = testsupport::startChatServer(options);
        ASSERT_TRUE(server);
        sandbox::DeskAgentOptions deskOptions;
        deskOptions.host = server->host();
        deskOptions.port = server->c2sPort();
        deskOptions.domain = server->domain();
        deskOptions.caFile = server->caFile();
        deskOptions.answeredFile = (data / "desk-answered").string();
        auto visitorOptions = deskOptions;
        visitorOptions.account = uniqueName("visitor-");
        visitorOptions.mode = sandbox::DeskAgentOptions::Mode::Listen;
        visitorOptions.answeredFile.clear();
        sandbox::DeskAgent desk(deskOptions), visitor(visitorOptions);
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(visitor.start());
        visitor.sendText(deskOptions.account, "你好", "m-1");
        ASSERT_TRUE(waitFor([&] { return !visitor.received().empty(); }));
    }
    for (const char* name : {"prosody.cfg.lua", "prosody.log", "desk-answered"})
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_symlink()) continue;
        const auto others = fs::perms::group_all | fs::perms::others_all;
        EXPECT_EQ(entry.status().permissions() & others, fs::perms::none) << entry.path();
    }
}

class DeskAgentTest : public testsupport::ChatPeersTest {};

TEST_F(DeskAgentTest, AMessageIdIsAnsweredOnceAlsoByADeskStartedAgainOnItsFile) {
    ASSERT_TRUE(server_);
    testsupport::ScratchFolder folder("chat-server-test");
    sandbox::DeskAgentOptions deskOptions;
    deskOptions.host = server_->host();
    deskOptions.port = server_->c2sPort();
    deskOptions.domain = server_->domain();
    deskOptions.caFile = server_->caFile();
    deskOptions.account = uniqueName("desk-");
    deskOptions.answeredFile = (folder.path() / "answered").string();
    auto visitorOptions = deskOptions;
    visitorOptions.account = uniqueName("visitor-");
    visitorOptions.mode = sandbox::DeskAgentOptions::Mode::Listen;
    visitorOptions.answeredFile.clear();
    sandbox::DeskAgent visitor(visitorOptions);
    ASSERT_TRUE(visitor.start());

    const std::string from = deskOptions.account + "@" + server_->domain() + ": ";
    auto answersTo = [&](const std::string& text) {
        const auto seen = visitor.received();
        return std::count(seen.begin(), seen.end(), from + "您好，客服已收到：" + text);
    };
    // Messages are answered in order, so the answer to a later one means the earlier are done.
    auto sendAndSettle = [&](const std::vector<std::pair<std::string, std::string>>& messages) {
        for (const auto& [text, id] : messages) visitor.sendText(deskOptions.account, text, id);
        const std::string last = messages.back().first;
        ASSERT_TRUE(waitFor([&] { return answersTo(last) > 0; }));
    };
    {
        sandbox::DeskAgent desk(deskOptions);
        ASSERT_TRUE(desk.start());
        sendAndSettle({{"你好", "m-1"}, {"你好", "m-1"}, {"第一", "m-2"}});
        EXPECT_EQ(answersTo("你好"), 1);
        // The copy is dropped before the desk even reads it.
        const auto read = desk.received();
        EXPECT_EQ(std::count(read.begin(), read.end(), visitorOptions.account + "@localhost: 你好"), 1);
    }
    sandbox::DeskAgent restarted(deskOptions);
    ASSERT_TRUE(restarted.start());
    sendAndSettle({{"你好", "m-1"}, {"你好", "m-3"}, {"第二", "m-4"}});
    EXPECT_EQ(answersTo("你好"), 2);  // m-3 only
    EXPECT_EQ(answersTo("第一"), 1);
}

}  // namespace

// A started agent is one the server routes to: what is sent to it right after its start arrives
// live, also when its presence went out late (a busy machine), and a desk answers it. Before its
// presence the server would keep it as offline news, which the agent leaves alone.
TEST_F(DeskAgentTest, WhatIsSentRightAfterTheStartArrivesLiveAlsoWhenThePresenceGoesOutLate) {
    ASSERT_TRUE(server_ && desk_);
    sandbox::DeskAgentOptions visitorOptions;
    visitorOptions.host = server_->host();
    visitorOptions.port = server_->c2sPort();
    visitorOptions.domain = server_->domain();
    visitorOptions.caFile = server_->caFile();
    visitorOptions.account = uniqueName("visitor-");
    visitorOptions.mode = sandbox::DeskAgentOptions::Mode::Listen;
    sandbox::DeskAgent visitor(visitorOptions);
    std::string error;
    ASSERT_TRUE(visitor.start(&error)) << error;

    for (const auto mode :
         {sandbox::DeskAgentOptions::Mode::Listen, sandbox::DeskAgentOptions::Mode::Answer}) {
        const bool desk = mode == sandbox::DeskAgentOptions::Mode::Answer;
        SCOPED_TRACE(desk ? "a desk" : "a listener");
        auto options = visitorOptions;
        options.account = uniqueName(desk ? "desk-" : "listener-");
        options.mode = mode;
        options.presenceHold = std::chrono::milliseconds(300);
        sandbox::DeskAgent agent(options);
        ASSERT_TRUE(agent.start(&error)) << error;
        if (desk) {
            visitor.sendText(options.account, "在吗");
            const std::string answer = options.account + "@" + server_->domain() + ": 您好，客服已收到：在吗";
            EXPECT_TRUE(waitFor([&] {
                const auto seen = visitor.received();
                return std::count(seen.begin(), seen.end(), answer) == 1;
            }));
        } else {
            desk_->sendText(options.account, "您有一条留言");
            EXPECT_TRUE(waitFor([&] { return !agent.received().empty(); }));
        }
    }
}
