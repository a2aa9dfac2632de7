// The connection's failures as the client reports them: a server that cannot be trusted is not a
// refused log-in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A loopback relay between clients and a server that holds back the first stanza of the server's
// that carries a marker, until released, and relays everything else as it comes. With
// `releaseWhenClientSpeaks`, a client that writes while its stanza is held gets it as soon as what
// it wrote is on its way to the server: the answer was already sent, as from a quick server.
class HoldingRelay {
public:
    HoldingRelay(int serverPort, std::string marker, bool releaseWhenClientSpeaks = false)
        : serverPort_(serverPort),
          marker_(std::move(marker)),
          releaseWhenClientSpeaks_(releaseWhenClientSpeaks) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingRelay() {
        stop_ = true;
        wake();
        thread_.join();
        for (auto& pair : pairs_) ::close(pair.client), ::close(pair.server);
        ::close(listener_);
        ::close(wake_);
    }
    int port() const { return port_; }
    bool holding() const { return holding_; }
    void release() {
        released_ = true;
        wake();
    }

private:
    struct Pair {
        // Which connection, for what is held for it: a later one may be given the same descriptor.
        std::uint64_t id;
        int client, server;
        std::string pending;  // from the server, from the start of a stanza that may be the marked one
    };
    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    static void sendAll(int fd, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    void fromServer(Pair& pair, const std::string& bytes) {
        if (!armed_) return sendAll(pair.client, bytes);
        pair.pending += bytes;
        const auto at = pair.pending.find(marker_);
        if (at == std::string::npos) {
            // All but a tag not yet complete, in which the marker may still come.
            const auto last = pair.pending.rfind('<');
            const bool open = last != std::string::npos && pair.pending.find('>', last) == std::string::npos;
            const std::size_t keep = open ? last : pair.pending.size();
            sendAll(pair.client, pair.pending.substr(0, keep));
            pair.pending.erase(0, keep);
            return;
        }
        // The stanza is <iq .../> or <iq ...>...</iq>; wait for all of it.
        const auto start = pair.pending.rfind('<', at);
        const auto close = pair.pending.find('>', at);
        if (close == std::string::npos) return;
        std::size_t end = close + 1;
        if (pair.pending[close - 1] != '/') {
            const auto tail = pair.pending.find("</iq>", close);
            if (tail == std::string::npos) return;
            end = tail + 5;
        }
        armed_ = false;
        {
            std::lock_guard lock(mutex_);
            held_ = {pair.id, pair.pending.substr(start, end - start)};
        }
        sendAll(pair.client, pair.pending.substr(0, start) + pair.pending.substr(end));
        pair.pending.clear();
        holding_ = true;
    }
    void run() {
        char buffer[16384];
        while (!stop_) {
            if (released_ && holding_) {
                holding_ = false;
                std::lock_guard lock(mutex_);
                for (const auto& pair : pairs_)
                    if (pair.id == held_.first) sendAll(pair.client, held_.second);
            }
            std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& pair : pairs_) {
                fds.push_back({pair.client, POLLIN, 0});
                fds.push_back({pair.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                std::uint64_t count;
                (void)!::read(wake_, &count, sizeof count);
            }
            std::vector<Pair> open;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                auto& pair = pairs_[i];
                bool ended = false;
                for (int side = 0; side < 2; ++side) {
                    if (!(fds[2 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const auto n = ::recv(side ? pair.server : pair.client, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        ended = true;
                        continue;
                    }
                    const std::string bytes(buffer, static_cast<std::size_t>(n));
                    if (side) {
                        fromServer(pair, bytes);
                    } else {
                        sendAll(pair.server, bytes);
                        if (releaseWhenClientSpeaks_ && holding_ && pair.id == held_.first)
                            released_ = true;
                    }
                }
                if (ended) {
                    ::close(pair.client);
                    ::close(pair.server);
                } else {
                    open.push_back(std::move(pair));
                }
            }
            pairs_ = std::move(open);
            if (fds[1].revents & POLLIN) accept();
        }
    }
    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        pairs_.push_back({++lastId_, client, server, {}});
    }

    int serverPort_;
    std::string marker_;
    bool releaseWhenClientSpeaks_;
    int listener_ = -1;
    int port_ = 0;
    int wake_ = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> stop_{false}, released_{false}, holding_{false};
    bool armed_ = true;
    std::mutex mutex_;
    std::pair<std::uint64_t, std::string> held_;  // the connection it is for, the stanza
    std::uint64_t lastId_ = 0;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

// A stream closed while its STARTTLS waits for the server's <proceed/> (a log-in asked again, the
// client ending during a log-in or a registration) is closed over TLS once its handshake is done,
// never in plain text: the server began its handshake as it sent <proceed/> and takes plain text
// for TLS spoken wrongly ("wrong version number"). The relay holds the <proceed/> back.
TEST(ChatTls, AStreamClosedWhileItsTlsIsUnderWayIsNeverClosedInPlainText) {
    auto server = testsupport::startChatServer();
    ASSERT_TRUE(server);
    testsupport::ScratchFolder folder("chat-starttls");
    const std::string account = uniqueAccount();
    {
        auto direct = kit::ChatClient::create(testsupport::chatOptions(*server, folder.path().string()));
        ASSERT_FALSE(testsupport::registerAccount(*direct, account, "tremolk"));
    }
    auto serverLog = [&] {
        std::ifstream in(server->dataFolder() + "/prosody.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto count = [&](const std::string& what) {
        const std::string text = serverLog();
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    enum class Close { LogInAgain, EndDuringLogIn, EndDuringRegistration };
    for (const auto how : {Close::LogInAgain, Close::EndDuringLogIn, Close::EndDuringRegistration}) {
        SCOPED_TRACE(static_cast<int>(how));
        const int ended = count("Client disconnected");
        const int endedCleanly = count("Client disconnected: connection closed");
        const int endedWrongly = count("Client disconnected: wrong version number");
        HoldingRelay relay(server->c2sPort(), "<proceed", true);
        auto options = testsupport::chatOptions(*server, folder.path().string());
        options.port = relay.port();
        auto client = kit::ChatClient::create(options);
        if (how == Close::EndDuringRegistration)
            client->asyncRegisterNewAccount(uniqueAccount(), "tremolk", nullptr);
        else
            client->asyncLogin(account, "tremolk");
        ASSERT_TRUE(waitFor([&] { return relay.holding(); }));
        if (how == Close::LogInAgain) {
            // The relay holds only the first stream's answer: the second log-in goes through.
            ASSERT_FALSE(testsupport::login(*client, account, "tremolk"));
            relay.release();
            ASSERT_TRUE(waitFor([&] { return count("Client disconnected") > ended; }));
            // The first stream got its TLS after all and was closed over it.
            EXPECT_EQ(count("Client disconnected: connection closed"), endedCleanly + 1);
        }
        client.reset();
        const int streams = how == Close::LogInAgain ? 2 : 1;
        ASSERT_TRUE(waitFor([&] { return count("Client disconnected") >= ended + streams; }));
        EXPECT_EQ(count("Client disconnected: wrong version number"), endedWrongly);
    }
}

// The server takes offline messages out of its store as it hands them over. A session that ends
// while the batch is with the client, before the answer that closes it (a log-off here), hands
// what it holds over: every message is stored at once, not left to the archive of a later log-in,
// and each once. The answer is held back; a live message sent after it shows when the client has
// read the whole batch.
TEST(ChatOfflineBatch, ASessionThatEndsDuringTheBatchHandsOverWhatItHolds) {
    auto serverOptions = testsupport::testServerOptions();
    serverOptions.tls = sandbox::ChatServerOptions::Tls::Off;
    auto server = testsupport::startChatServer(serverOptions);
    ASSERT_TRUE(server);
    auto desk = testsupport::startDesk(*server);
    ASSERT_TRUE(desk);
    testsupport::ScratchFolder folder("chat-offline");
    auto options = testsupport::chatOptions(*server, folder.path().string());
    options.tls = kit::ChatClientOptions::Tls::Disabled;
    const std::string account = *kit::ChatClient::normalizedAccount(uniqueAccount());
    {
        auto direct = kit::ChatClient::create(options);
        ASSERT_FALSE(testsupport::registerAccount(*direct, account, "tremolk"));
    }
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) texts.push_back("留言" + std::to_string(i));
    for (const auto& text : texts) desk->sendText(account, text);
    {
        // The desk's stanzas are on the server once a registration made after them is answered.
        auto probe = kit::ChatClient::create(options);
        ASSERT_FALSE(testsupport::registerAccount(*probe, uniqueAccount(), "tremolk"));
    }

    HoldingRelay relay(server->c2sPort(), "offline-sync");
    options.port = relay.port();
    auto client = kit::ChatClient::create(options);
    client->asyncLogin(account, "tremolk");
    ASSERT_TRUE(waitFor([&] { return relay.holding(); }));
    auto stored = [&] {
        std::map<std::string, int> times;
        for (const auto& message :
             client->conversationForChatter("customerservice")->loadNumbersOfMessages(1000, INT64_MAX))
            ++times[message->firstBody()->text];
        return times;
    };
    desk->sendText(account, "在线");
    ASSERT_TRUE(waitFor([&] { return stored().count("在线"); }));
    client->logoff();
    auto eachOnce = [&] {
        const auto times = stored();
        for (const auto& text : texts)
            if (auto it = times.find(text); it == times.end() || it->second != 1) return false;
        return true;
    };
    EXPECT_TRUE(waitFor(eachOnce)) << stored().size() << " texts stored";
    relay.release();

    ASSERT_FALSE(testsupport::login(*client, account, "tremolk"));
    // The log-in's archive read has been answered once a send made after it is.
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = "customerservice";
    message->messageBodies.push_back(kit::ChatClient::textBody("还在吗"));
    client->asyncSendMessage(message);
    ASSERT_TRUE(waitFor([&] { return stored().count("您好，客服已收到：还在吗"); }));
    EXPECT_TRUE(eachOnce());
    client.reset();
}

}  // namespace
