// The connection's failures as the client reports them: a server that cannot be trusted is not a
// refused log-in.
#include <gtest/gtest.h>

#include <string>

#include "kit/crypto/Random.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace {

std::string uniqueAccount() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return name;
}

bool waitFor(const std::function<bool()>& done) {
    return kit::RunLoop::main().runUntil(done, 60);
}

TEST(ChatTls, AServerThatCannotBeTrustedIsReportedAsSuchAndNoAccountIsRegistered) {
    auto ours = testsupport::startChatServer();
    auto options = testsupport::testServerOptions();
    options.certificateName = "elsewhere.test";
    auto misnamed = testsupport::startChatServer(options);
    options = testsupport::testServerOptions();
    options.tls = sandbox::ChatServerOptions::Tls::Off;
    auto plain = testsupport::startChatServer(options);
    ASSERT_TRUE(ours && misnamed && plain);
    const struct {
        const char* what;
        const sandbox::ChatServer& server;
        std::string trusted;  // the authority the client trusts besides the system's
        const char* says;     // what the error's words name
    } cases[] = {
        {"an authority nobody trusts", *ours, "", "certificate"},
        {"a certificate for another name", *misnamed, misnamed->caFile(), "certificate"},
        {"no TLS offered", *plain, ours->caFile(), "no TLS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchFolder folder("chat-connection");
        auto options = testsupport::chatOptions(c.server, folder.path().string());
        options.tlsCaFile = c.trusted;
        auto client = kit::ChatClient::create(options);
        kit::Log::startCapture();
        std::optional<std::optional<kit::ChatError>> answer;
        client->asyncLogin(uniqueAccount(), "tremolk",
                           [&](const kit::Value&, const std::optional<kit::ChatError>& e) { answer = e; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->code, kit::ChatError::kTls) << (*answer)->description;
        EXPECT_NE((*answer)->description.find(c.says), std::string::npos) << (*answer)->description;
        EXPECT_EQ(client->registrationsAsked(), 0);
        EXPECT_TRUE(kit::Log::capturedContains("消息服务器的安全连接失败"));
        EXPECT_FALSE(kit::Log::capturedContains("拒绝登录"));
        kit::Log::stopCapture();
        EXPECT_FALSE(client->isLoggedIn());
        // A registration meets the same server the same way.
        auto registration = testsupport::registerAccount(*client, uniqueAccount(), "tremolk");
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->code, kit::ChatError::kTls) << registration->description;
    }
}

// Records the connection's changes and the log-in answers.
struct SessionEvents : kit::ChatClientDelegate {
    std::vector<bool> connection;
    int loginAnswers = 0;
    std::vector<std::optional<kit::ChatError>> sendErrors;
    void didConnectionStateChanged(bool connected) override { connection.push_back(connected); }
    void didLoginWithInfo(const kit::Value&, const std::optional<kit::ChatError>&) override {
        ++loginAnswers;
    }
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>&,
                        const std::optional<kit::ChatError>& e) override {
        sendErrors.push_back(e);
    }
};

class ChatReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = testsupport::startChatServer();
        ASSERT_TRUE(server_);
        client_ = kit::ChatClient::create(testsupport::chatOptions(*server_, folder_.path().string()));
        client_->addDelegate(events_);
        ASSERT_FALSE(testsupport::registerAccount(*client_, account_, "tremolk"));
        ASSERT_FALSE(testsupport::login(*client_, account_, "tremolk"));
    }
    void TearDown() override { client_.reset(); }

    // Moves the app's clock on a second at a time; a log-in the client starts by itself is
    // answered before the clock moves again.
    void pass(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            kit::RunLoop::main().advance(1);
            ASSERT_TRUE(waitFor([&] {
                return events_->loginAnswers == client_->loginsAsked() + client_->reconnectsAsked();
            }));
        }
    }
    // Sends a text to ourselves; whether the server took it.
    bool sendDelivered(const std::string& text) {
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = account_;
        message->messageBodies.push_back(kit::ChatClient::textBody(text));
        const auto before = events_->sendErrors.size();
        client_->asyncSendMessage(message);
        EXPECT_TRUE(waitFor([&] { return events_->sendErrors.size() == before + 1; }));
        return message->deliveryState == kit::ChatDeliveryState::Delivered;
    }
    void loseTheServer() {
        server_->stop();
        ASSERT_TRUE(waitFor([&] { return !client_->isLoggedIn(); }));
    }
    void bringTheServerBack(int port) {
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        ASSERT_EQ(server_->c2sPort(), port);
    }

    testsupport::ScratchFolder folder_{"chat-connection"};
    std::unique_ptr<sandbox::ChatServer> server_;
    std::shared_ptr<kit::ChatClient> client_;
    std::shared_ptr<SessionEvents> events_ = std::make_shared<SessionEvents>();
    std::string account_ = uniqueAccount();
};

TEST_F(ChatReconnect, ALostSessionComesBackByItselfOnceTheServerIsBackAndWhatIsSentThenArrives) {
    const int port = server_->c2sPort();
    loseTheServer();
    EXPECT_FALSE(sendDelivered("断线时"));  // failed; the user resends it
    pass(10);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    ASSERT_EQ(server_->c2sPort(), port);
    pass(10);
    EXPECT_TRUE(client_->isLoggedIn());
    EXPECT_TRUE(sendDelivered("二十秒后"));
    pass(30);
    EXPECT_TRUE(sendDelivered("五十秒后"));
    EXPECT_EQ(events_->connection, (std::vector<bool>{true, false, true}));
    // The tries came further apart while the server was away, not every second.
    EXPECT_LE(client_->reconnectsAsked(), 5);
}

// After an outage longer than the longest wait between tries, the server is back well before the
// next try. A send then logs in at once and goes out, rather than fail; a log-in asked for (the
// chat opened) while the server is still away starts the waits again from the first second.
TEST_F(ChatReconnect, AfterALongOutageASendOrAnAskedLogInDoesNotWaitForTheNextTry) {
    const int port = server_->c2sPort();
    loseTheServer();
    pass(73);
    bringTheServerBack(port);
    EXPECT_TRUE(sendDelivered("回来了吗"));
    EXPECT_TRUE(client_->isLoggedIn());

    loseTheServer();
    pass(73);
    std::optional<kit::ChatError> refused;
    client_->asyncLogin(account_, "tremolk",
                        [&](const kit::Value&, const std::optional<kit::ChatError>& e) { refused = e; });
    ASSERT_TRUE(waitFor([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->code, kit::ChatError::kNetwork);
    bringTheServerBack(port);
    pass(1);
    EXPECT_TRUE(client_->isLoggedIn());
    EXPECT_EQ(events_->connection, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(ChatReconnect, ALogOffStopsTheTriesAndTheClientEndsWithATryUnderWay) {
    loseTheServer();
    client_->logoff();
    pass(120);
    EXPECT_EQ(client_->reconnectsAsked(), 0);

    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    ASSERT_FALSE(testsupport::login(*client_, account_, "tremolk"));
    loseTheServer();
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(client_->reconnectsAsked(), 1);
    client_.reset();  // the connection thread ends with the try on its way
}

}  // namespace
