// A whole-process run of the chat's sends under kills: a child logs in and keeps a window of texts
// on their way to a logged-out peer; it is killed at a random moment (after a random number of
// acknowledgements, then a random pause). After each kill: every message the server took (the
// peer's offline messages) must be in the sender's store, none may open as sending, and none may
// be delivered that the server did not take. At the end one more log-in must turn the failures
// the server took into delivered ones (the archive check).
//
//   bench_ChatKillRun [rounds]      (default 200; exit 1 on any loss)
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "sandbox/chat/ChatServer.h"
#include "support/ChatKillSender.h"

// The sandbox chat server without TLS and without a registration limit: the measurements
// compare clients on the same plain transport.
inline sandbox::ChatServerOptions benchServerOptions() {
    sandbox::ChatServerOptions options;
    options.tls = sandbox::ChatServerOptions::Tls::Off;
    options.registration = sandbox::ChatServerOptions::Registration::Unlimited;
    return options;
}

namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    return kit::RunLoop::main().runUntil(done, seconds);
}

// The child: argv host port domain folder peer; one byte to descriptor 3 per acknowledgement.
int child(char** argv) {
    kit::ChatClientOptions options;
    options.host = argv[0];
    options.port = std::atoi(argv[1]);
    options.domain = argv[2];
    options.storeFolder = argv[3];
    options.tls = kit::ChatClientOptions::Tls::Disabled;
    const std::string peer = argv[4];
    auto client = kit::ChatClient::create(options);
    auto sender = std::make_shared<testsupport::ChatKillSender>(*client, peer);
    client->addDelegate(sender);
    client->asyncLogin("sender", "tremolk");
    if (!waitFor([&] { return client->isLoggedIn(); })) return 4;
    sender->start();
    kit::RunLoop::main().run();
    return 0;
}

// The ids the peer's offline batch brings.
std::set<std::string> takenByServer(const kit::ChatClientOptions& options) {
    struct Batch : kit::ChatClientDelegate {
        std::set<std::string> ids;
        bool done = false;
        void didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<kit::ChatMessage>>& m) override {
            for (const auto& message : m) ids.insert(message->messageId);
            done = true;
        }
    };
    auto reader = kit::ChatClient::create(options);
    auto batch = std::make_shared<Batch>();
    reader->addDelegate(batch);
    reader->asyncLogin("reader", "tremolk");
    waitFor([&] { return reader->isLoggedIn(); });
    waitFor([&] { return batch->done; });
    return batch->ids;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0) return child(argv + 2);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    kit::RunLoop::main().useRealClock();
    std::string folder = (fs::temp_directory_path() / "ovidra-chat-kill-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 2;
    // Plain text, as the bare libstrophe comparison speaks it; registrations unthrottled.
    sandbox::ChatServer server(benchServerOptions());
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto options = [&](const std::string& sub) {
        kit::ChatClientOptions o;
        o.host = server.host();
        o.port = server.c2sPort();
        o.domain = server.domain();
        o.storeFolder = folder + "/" + sub;
        o.tls = kit::ChatClientOptions::Tls::Disabled;
        return o;
    };
    {
        auto setup = kit::ChatClient::create(options("setup"));
        for (const char* name : {"sender", "reader"}) {
            bool done = false;
            setup->asyncRegisterNewAccount(name, "tremolk", [&](auto&, auto&, auto&) { done = true; });
            waitFor([&] { return done; });
        }
    }
    const std::string self = argv[0];
    const std::string port = std::to_string(server.c2sPort());
    const std::string senderFolder = folder + "/sender";
    std::mt19937 random(2026);
    std::set<std::string> taken;
    int lost = 0, leftSending = 0, falselyDelivered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        int out[2];
        if (::pipe(out) != 0) return 2;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            if (out[1] != 3) {
                ::dup2(out[1], 3);
                ::close(out[1]);
            }
            ::execl("/proc/self/exe", self.c_str(), "--child", server.host().c_str(), port.c_str(),
                    server.domain().c_str(), senderFolder.c_str(), "reader", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        const int acknowledgements = std::uniform_int_distribution<int>(0, 80)(random);
        char byte;
        for (int seen = 0; seen < acknowledgements && ::read(out[0], &byte, 1) == 1;) ++seen;
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);

        const auto now = takenByServer(options("reader"));
        taken.insert(now.begin(), now.end());
        auto store = kit::ChatStore::open(senderFolder + "/sender.db");
        if (!store) {
            std::fprintf(stderr, "the store does not open: %s\n", store.error().c_str());
            return 1;
        }
        std::set<std::string> stored;
        for (const auto& message : (*store)->messagesBefore("reader", INT64_MAX, INT_MAX)) {
            stored.insert(message->messageId);
            if (message->deliveryState == kit::ChatDeliveryState::Sending ||
                message->deliveryState == kit::ChatDeliveryState::Pending)
                ++leftSending;
            if (message->deliveryState == kit::ChatDeliveryState::Delivered && !taken.count(message->messageId))
                ++falselyDelivered;
        }
        for (const auto& id : now)
            if (!stored.count(id)) ++lost;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // One more log-in: the failures the server took turn delivered.
    int unsettled = 0;
    double checkSeconds = 0;
    {
        auto client = kit::ChatClient::create(options("sender"));
        client->asyncLogin("sender", "tremolk");
        waitFor([&] { return client->isLoggedIn(); });
        auto settledCount = [&] {
            int wrong = 0;
            for (const auto& m : client->conversationForChatter("reader")->loadNumbersOfMessages(INT_MAX, INT64_MAX))
                if ((m->deliveryState == kit::ChatDeliveryState::Delivered) != (taken.count(m->messageId) == 1)) ++wrong;
            return wrong;
        };
        // The check reads the archive from the oldest unsure send on: its time is part of the figure.
        const auto checkStart = std::chrono::steady_clock::now();
        waitFor([&] { return settledCount() == 0; }, 300);
        checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
        unsettled = settledCount();
    }
    std::printf("%d kills, %zu messages taken by the server: %d lost, %d left sending, %d delivered but not taken, "
                "%d not settled by the archive check after the last (%.1f s); %.0f ms per round\n",
                rounds, taken.size(), lost, leftSending, falselyDelivered, unsettled, checkSeconds,
                1000 * seconds / rounds);
    server.stop();
    fs::remove_all(folder);
    return lost || leftSending || falselyDelivered || unsettled ? 1 : 0;
}
