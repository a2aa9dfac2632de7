// Sending 500 chat texts until each is acknowledged: the app's client (stored as sending, answers
// stored in durable pages) against a bare libstrophe client that sends the same stanzas, each
// followed by the same ping, and stores nothing (the floor). Both talk to the sandbox Prosody on
// loopback, to an account that is logged out. Prints the ratio of the medians (target <= 1.5x).
#include <benchmark/benchmark.h>
#include <strophe.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "MedianReporter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "sandbox/chat/ChatServer.h"

// The sandbox chat server without TLS and without a registration limit: the measurements
// compare clients on the same plain transport.
inline sandbox::ChatServerOptions benchServerOptions() {
    sandbox::ChatServerOptions options;
    options.tls = sandbox::ChatServerOptions::Tls::Off;
    options.registration = sandbox::ChatServerOptions::Registration::Unlimited;
    return options;
}

namespace {

// The number of texts queued per iteration, and also the count each wait loop must reach (answers
// for the app's client, pongs for the bare one) before the iteration ends.
constexpr int kMessages = 500;
// Set and started in main before any benchmark runs; options() and BareStropheSend500 dereference
// it, so the benchmark functions may only run after main has made it.
sandbox::ChatServer* server = nullptr;
std::string folder;

kit::ChatClientOptions options(const std::string& storeFolder) {
    kit::ChatClientOptions o;
    o.host = server->host();
    o.port = server->c2sPort();
    o.domain = server->domain();
    o.storeFolder = storeFolder;
    o.tls = kit::ChatClientOptions::Tls::Disabled;
    return o;
}

// Registers with the shared password through a throwaway client whose store is folder/setup. It
// returns false only if the callback does not come within 15 s; the callback's arguments are
// ignored, so a refused registration still counts as done.
bool signUp(const std::string& name) {
    auto client = kit::ChatClient::create(options(folder + "/setup"));
    bool done = false;
    client->asyncRegisterNewAccount(name, "tremolk", [&](auto&, auto&, auto&) { done = true; });
    return kit::RunLoop::main().runUntil([&] { return done; }, 15);
}

// The client logs in once, outside the timed loop. Each iteration queues 500 sends and runs the
// main run loop until the delegate has seen 500 didSendMessage calls, whether each carried an
// error or not.
void ChatClientSend500(benchmark::State& state) {
    auto client = kit::ChatClient::create(options(folder + "/client"));
    struct Count : kit::ChatClientDelegate {
        int answered = 0;
        void didSendMessage(const std::shared_ptr<kit::ChatMessage>&, const std::optional<kit::ChatError>&) override {
            ++answered;
        }
    };
    auto count = std::make_shared<Count>();
    client->addDelegate(count);
    client->asyncLogin("sender", "tremolk");
    // Per the benchmark library, skipping before the loop keeps the loop from running, so no
    // iteration sends without a log-in.
    if (!kit::RunLoop::main().runUntil([&] { return client->isLoggedIn(); }, 15)) state.SkipWithError("no log-in");
    for (auto _ : state) {
        // The delegate lives across iterations, so its count starts again from zero each round.
        count->answered = 0;
        for (int i = 0; i < kMessages; ++i) {
            auto message = std::make_shared<kit::ChatMessage>();
            message->to = "reader";
            // The index makes each of the 500 bodies differ; the bare client sends the same text.
            message->messageBodies.push_back(kit::ChatClient::textBody("您好，请问怎么换照片？第 " + std::to_string(i) + " 条"));
            client->asyncSendMessage(message);
        }
        // Each iteration gets at most 60 s, after which it is marked skipped.
        if (!kit::RunLoop::main().runUntil([&] { return count->answered == kMessages; }, 60))
            state.SkipWithError("not all answered");
    }
}

// The bare client: log-in, then per round 500 messages each with a ping, until 500 pongs.
struct Bare {
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    // Mirrors the last connection event: true only while the latest event was XMPP_CONN_CONNECT,
    // so a failed or dropped connection reads as down.
    bool up = false;
    int pongs = 0;
    // Asks for a disconnect, then pumps the event loop up to 50 times at 10 ms (about half a
    // second) so it can finish before the connection and context are freed.
    ~Bare() {
        xmpp_disconnect(conn);
        for (int i = 0; i < 50 && !xmpp_conn_is_disconnected(conn); ++i) xmpp_run_once(ctx, 10);
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
    }
    static void onEvent(xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
        static_cast<Bare*>(data)->up = status == XMPP_CONN_CONNECT;
    }
    // Returning 1 keeps the handler installed, so it counts every iq result that arrives, not just
    // the first.
    static int onPong(xmpp_conn_t*, xmpp_stanza_t*, void* data) {
        ++static_cast<Bare*>(data)->pongs;
        return 1;
    }
};

void BareStropheSend500(benchmark::State& state) {
    Bare bare;
    // With stream management off, the ping replies are the only acknowledgements this client waits
    // for.
    xmpp_conn_set_flags(bare.conn, XMPP_CONN_FLAG_DISABLE_SM);
    const std::string jid = "bare@" + server->domain() + "/bench";
    xmpp_conn_set_jid(bare.conn, jid.c_str());
    xmpp_conn_set_pass(bare.conn, "tremolk");
    xmpp_connect_client(bare.conn, server->host().c_str(), static_cast<unsigned short>(server->c2sPort()), &Bare::onEvent,
                        &bare);
    // Up to 1500 turns of 10 ms, about 15 s, the same limit the app's client gets for its log-in.
    for (int i = 0; i < 1500 && !bare.up; ++i) xmpp_run_once(bare.ctx, 10);
    if (!bare.up) state.SkipWithError("no log-in");
    xmpp_handler_add(bare.conn, &Bare::onPong, nullptr, "iq", "result", &bare);
    const std::string to = "reader@" + server->domain();
    // Kept across iterations so ids stay unique for the whole run: the first round sends b0 to
    // b499, the second b500 to b999.
    int serial = 0;
    for (auto _ : state) {
        bare.pongs = 0;
        for (int i = 0; i < kMessages; ++i) {
            const std::string id = "b" + std::to_string(serial++);
            xmpp_stanza_t* message = xmpp_message_new(bare.ctx, "chat", to.c_str(), id.c_str());
            const std::string text = "您好，请问怎么换照片？第 " + std::to_string(i) + " 条";
            xmpp_message_set_body(message, text.c_str());
            xmpp_send(bare.conn, message);
            xmpp_stanza_release(message);
            // Each message is followed by a ping to the server's domain whose id carries the
            // message's id; its result is what onPong counts.
            xmpp_stanza_t* ping = xmpp_iq_new(bare.ctx, "get", ("ack-" + id).c_str());
            xmpp_stanza_set_to(ping, server->domain().c_str());
            xmpp_stanza_t* child = xmpp_stanza_new(bare.ctx);
            xmpp_stanza_set_name(child, "ping");
            xmpp_stanza_set_ns(child, "urn:xmpp:ping");
            xmpp_stanza_add_child(ping, child);
            // The parent stanza holds the child after add_child, so this release drops only the
            // local reference.
            xmpp_stanza_release(child);
            xmpp_send(bare.conn, ping);
            xmpp_stanza_release(ping);
        }
        // Up to 60000 turns of 1 ms, about 60 s, matching the app client's limit.
        for (int i = 0; i < 60000 && bare.pongs < kMessages; ++i) xmpp_run_once(bare.ctx, 1);
        if (bare.pongs < kMessages) state.SkipWithError("not all answered");
    }
}

// Real time is measured because most of each round is spent waiting on the loopback connection;
// five repetitions give the median that MedianReporter collects.
BENCHMARK(ChatClientSend500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BareStropheSend500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kit::RunLoop::main().useRealClock();
    xmpp_initialize();
    folder = (std::filesystem::temp_directory_path() / "ovidra-send-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 2;
    server = new sandbox::ChatServer(benchServerOptions());
    std::string error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The reader never logs in during the runs, so every text goes to a logged-out account.
    if (!signUp("sender") || !signUp("bare") || !signUp("reader")) return 2;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is printed only when both medians were reported; a benchmark filter can leave one
    // out. The first element of each median pair is the wall time.
    if (reporter.medians.count("ChatClientSend500") && reporter.medians.count("BareStropheSend500"))
        std::printf("500 texts until acknowledged: %.2fx the bare libstrophe client in wall time (target <= 1.5x)\n",
                    reporter.medians["ChatClientSend500"].first / reporter.medians["BareStropheSend500"].first);
    delete server;
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
