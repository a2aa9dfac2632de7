// Registration against peers that are not a chat server: one that hangs up at once and one that
// never answers. Each attempt must answer (or, with the client gone, end) without touching freed
// state, whichever order the connection's events and its release come in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "kit/crypto/Random.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"

namespace fs = std::filesystem;

namespace {

// A TCP peer on a free loopback port that takes connections and either closes them at once or
// holds them without a word until it stops.
class MutePeer {
public:
    enum class Mode { HangUp, Silent };

    explicit MutePeer(Mode mode) : mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~MutePeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int s : held_) ::close(s);
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int s = ::accept(listener_, nullptr, nullptr);
            if (s < 0) continue;
            if (mode_ == Mode::HangUp)
                ::close(s);
            else
                held_.push_back(s);
        }
    }

    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

std::string uniqueName() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return name;
}

struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("chat-registration-" + uniqueName());
    explicit Fixture() { fs::create_directories(folder); }
    ~Fixture() { fs::remove_all(folder); }
    std::shared_ptr<kit::ChatClient> client(int port) {
        kit::ChatClientOptions options;
        options.host = "127.0.0.1";
        options.port = port;
        options.domain = "localhost";
        options.storeFolder = folder.string();
        return kit::ChatClient::create(options);
    }
    // Registers `count` new accounts at once and waits for every answer.
    static std::vector<std::optional<kit::ChatError>> registerAll(kit::ChatClient& client,
                                                                  std::size_t count) {
        std::vector<std::optional<kit::ChatError>> answers;
        for (std::size_t i = 0; i < count; ++i)
            client.asyncRegisterNewAccount(
                uniqueName(), "tremolk",
                [&](auto&, auto&, const std::optional<kit::ChatError>& e) { answers.push_back(e); });
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return answers.size() == count; }, 60));
        return answers;
    }
};

}  // namespace

TEST(ChatRegistration, APeerThatHangsUpOrNobodyListeningAnswersEveryAttemptWithANetworkError) {
    MutePeer hangsUp(MutePeer::Mode::HangUp);
    int nobody = 0;
    {
        MutePeer gone(MutePeer::Mode::HangUp);  // a free port, closed again at once
        nobody = gone.port();
    }
    for (int port : {hangsUp.port(), nobody}) {
        SCOPED_TRACE(port == nobody ? "nobody listening" : "hangs up");
        ASSERT_GT(port, 0);
        Fixture f;
        auto client = f.client(port);
        // A second round once the first round's connections are gone.
        for (std::size_t round : {8u, 1u})
            for (const auto& e : Fixture::registerAll(*client, round)) {
                ASSERT_TRUE(e);
                EXPECT_EQ(e->code, kit::ChatError::kNetwork);
            }
    }
}

TEST(ChatRegistration, AClientGoneWhileItsRegistrationsWaitEndsCleanly) {
    MutePeer peer(MutePeer::Mode::Silent);
    ASSERT_GT(peer.port(), 0);
    Fixture f;
    bool answered = false;
    {
        auto client = f.client(peer.port());
        for (int i = 0; i < 4; ++i)
            client->asyncRegisterNewAccount(uniqueName(), "tremolk",
                                            [&](auto&, auto&, auto&) { answered = true; });
        // Let the connections open and wait on the silent peer.
        kit::RunLoop::main().runUntil([] { return false; }, 0.3);
    }
    kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_FALSE(answered);  // nobody is left to answer
}
