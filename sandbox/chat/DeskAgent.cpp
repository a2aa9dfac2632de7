/*
 * Runs a scripted service-desk XMPP client with libstrophe on a thread of its own, for tests and
 * the sandbox. run first opens a raw registration connection (STARTTLS by hand when a CA file is
 * given), asks for in-band registration and disconnects on any reply. It then logs in on a second
 * connection, sends presence and a ping, and counts as online once the ping is answered. start
 * polls the online_ and failed_ flags that the thread sets. Live incoming messages pass through
 * firstSight to drop repeats, are recorded under mutex_, and are answered by fixed rules unless
 * the mode is Listen. Other threads hand work to the session through jobs_, which the loop drains
 * between xmpp_run_once calls.
 */
#include "sandbox/chat/DeskAgent.h"

#include <fcntl.h>
#include <pthread.h>
#include <strophe.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "kit/foundation/Files.h"

namespace sandbox {
namespace {

// Namespace of the payload element whose text is the JSON form of a message.
constexpr const char* kPayloadNs = "urn:ovidra:chat:0";
constexpr const char* kStreamsNs = "http://etherx.jabber.org/streams";
constexpr const char* kTlsNs = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* kPingNs = "urn:xmpp:ping";
// Id of the readiness ping; onReady is bound to it with xmpp_id_handler_add.
constexpr const char* kReadyId = "desk-ready";

// Copies the library-allocated text and frees it; a null stanza or one with no text gives an empty
// string.
std::string textOf(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) {
    if (!stanza) return {};
    char* text = xmpp_stanza_get_text(stanza);
    std::string out = text ? text : "";
    if (text) xmpp_free(ctx, text);
    return out;
}

// Drops the resource, so "a@b/desk" becomes "a@b" and one sender counts once across its devices.
std::string bareFrom(xmpp_stanza_t* stanza) {
    const char* from = xmpp_stanza_get_from(stanza);
    if (!from) return {};
    std::string text = from;
    if (auto slash = text.find('/'); slash != std::string::npos) text.erase(slash);
    return text;
}

// xmpp_initialize runs once per process, however many agents start threads.
std::once_flag libraryOnce;

}  // namespace

// Lives on run's stack and is passed as userdata to every libstrophe callback, so its members are
// used only on the agent thread.
struct DeskAgent::Session {
    DeskAgent* agent;
    xmpp_ctx_t* ctx = nullptr;
    xmpp_conn_t* conn = nullptr;
    enum class Phase { Registering, Connecting, Online, Failed } phase = Phase::Registering;
    int nextId = 1;
    // Set on connect; run sleeps options_.presenceHold before the next xmpp_run_once writes the
    // queued presence.
    bool holdWrite = false;  // the presence is queued: the test's hold comes before it is written

    void sendMessage(const std::string& to, const std::string& plain, const nlohmann::json& payload,
                     std::string id = {}) {
        // A default id joins a per-session counter and steady-clock ticks, for example
        // "desk-3-918273645".
        if (id.empty())
            id = "desk-" + std::to_string(nextId++) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        // Each message carries both a plain body and the payload element with the JSON text.
        xmpp_stanza_t* message = xmpp_message_new(ctx, "chat", to.c_str(), id.c_str());
        xmpp_message_set_body(message, plain.c_str());
        xmpp_stanza_t* element = xmpp_stanza_new(ctx);
        xmpp_stanza_set_name(element, "payload");
        xmpp_stanza_set_ns(element, kPayloadNs);
        xmpp_stanza_t* text = xmpp_stanza_new(ctx);
        xmpp_stanza_set_text(text, payload.dump().c_str());
        xmpp_stanza_add_child(element, text);
        // add_child leaves the parent holding its own reference, so each child is released right
        // after it is added.
        xmpp_stanza_release(text);
        xmpp_stanza_add_child(message, element);
        xmpp_stanza_release(element);
        xmpp_send(conn, message);
        xmpp_stanza_release(message);
    }

    void sendText(const std::string& to, const std::string& text, nlohmann::json ext = nullptr,
                  std::string id = {}) {
        // Builds {"bodies":[{"type":"txt","text":...}]} and adds "ext" only when one is given.
        nlohmann::json payload = {{"bodies", {{{"type", "txt"}, {"text", text}}}}};
        if (!ext.is_null()) payload["ext"] = std::move(ext);
        sendMessage(to, text, payload, std::move(id));
    }

    void answer(xmpp_stanza_t* stanza) {
        const std::string from = bareFrom(stanza);
        if (from.empty()) return;
        // A message whose id this sender already used is dropped; one without an id is always
        // handled.
        if (const char* id = xmpp_stanza_get_id(stanza); id && *id && !agent->firstSight(from, id)) return;
        std::string text = textOf(ctx, xmpp_stanza_get_child_by_name(stanza, "body"));
        nlohmann::json body;
        nlohmann::json ext;
        if (xmpp_stanza_t* payload = xmpp_stanza_get_child_by_name_and_ns(stanza, "payload", kPayloadNs)) {
            // Parsing without exceptions: bad JSON yields a value that is not an object, so the
            // plain body text is used instead.
            auto parsed = nlohmann::json::parse(textOf(ctx, payload), nullptr, false);
            if (parsed.is_object() && parsed.contains("ext")) ext = parsed["ext"];
            if (parsed.is_object() && parsed["bodies"].is_array() && !parsed["bodies"].empty() &&
                parsed["bodies"][0].is_object())
                body = parsed["bodies"][0];
        }
        // A missing type counts as text, and for text the JSON "text" wins over the body element.
        const std::string type = body.is_object() ? body.value("type", "txt") : "txt";
        if (type == "txt") text = body.is_object() ? body.value("text", text) : text;
        {
            std::lock_guard lock(agent->mutex_);
            // Records "from: text", or "from: [type]" for anything else, for example "a@localhost:
            // [img]".
            agent->received_.push_back(from + ": " + (type == "txt" ? text : "[" + type + "]"));
            agent->receivedExt_.push_back(ext.is_null() ? std::string() : ext.dump());
        }
        // Listen mode records messages but sends nothing back.
        if (agent->options_.mode == DeskAgentOptions::Mode::Listen) return;
        if (type == "img") {
            // An image is sent back with its own body, then acknowledged in text.
            sendMessage(from, "[图片]", {{"bodies", {body}}});
            sendText(from, "收到您的图片");
        } else if (type != "txt") {
            sendText(from, "客服暂时只能查看文字和图片");
        } else if (text == "卡片") {
            nlohmann::json card = {{"track",
                                    {{"title", "网吧上网卡"},
                                     {"desc", "包夜套餐"},
                                     {"price", "¥20.00"},
                                     {"img_url", ""},
                                     {"item_url", "https://www.example.com/card"}}}};
            // The card's picture is one the app carries (the venue picture).
            sendText(from, "客服图文混排消息",
                     {{"type", "custom"}, {"msgtype", card}, {"imageName", "pic_wangbabeijing_nor"}});
        } else if (text == "命令") {
            // A command message with an empty plain body and the command "refresh".
            sendMessage(from, "", {{"bodies", {{{"type", "cmd"}, {"text", "refresh"}}}}});
        } else if (!text.empty()) {
            sendText(from, "您好，客服已收到：" + text);
        }
    }

    static int onMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* session = static_cast<Session*>(data);
        const char* type = xmpp_stanza_get_type(stanza);
        // Returning 1 keeps the handler installed for later messages.
        if (type && std::string(type) == "error") return 1;
        // Messages the server kept while we were away are old news; answer only live ones.
        if (xmpp_stanza_get_child_by_name_and_ns(stanza, "delay", "urn:xmpp:delay")) return 1;
        session->answer(stanza);
        return 1;
    }

    static void onSession(xmpp_conn_t* c, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
        auto* session = static_cast<Session*>(data);
        if (status == XMPP_CONN_CONNECT) {
            xmpp_handler_add(c, &Session::onMessage, nullptr, "message", nullptr, session);
            // Set before the presence is queued; the write happens only in a later xmpp_run_once,
            // after run has honoured the hold.
            session->holdWrite = true;
            xmpp_stanza_t* presence = xmpp_presence_new(session->ctx);
            xmpp_send(c, presence);
            xmpp_stanza_release(presence);
            // Online once the server has taken the presence: it answers this ping after it.
            xmpp_stanza_t* ping = xmpp_iq_new(session->ctx, "get", kReadyId);
            xmpp_stanza_set_to(ping, session->agent->options_.domain.c_str());
            xmpp_stanza_t* element = xmpp_stanza_new(session->ctx);
            xmpp_stanza_set_name(element, "ping");
            xmpp_stanza_set_ns(element, kPingNs);
            xmpp_stanza_add_child(ping, element);
            xmpp_stanza_release(element);
            xmpp_id_handler_add(c, &Session::onReady, kReadyId, session);
            xmpp_send(c, ping);
            xmpp_stanza_release(ping);
        } else {
            // Any event other than connect marks the agent offline and failed; a drop after going
            // online leaves the phase Online, so run's loop carries on.
            session->agent->online_ = false;
            if (session->phase != Phase::Online) session->phase = Phase::Failed;
            session->agent->failed_ = 1;
        }
    }

    // Any answer will do, an error too (a server without pings): it comes after the presence.
    static int onReady(xmpp_conn_t*, xmpp_stanza_t*, void* data) {
        // Returning 0 removes this one-shot handler.
        auto* session = static_cast<Session*>(data);
        session->phase = Phase::Online;
        session->agent->online_ = true;
        return 0;
    }

    // TLS is used exactly when a CA file was given.
    bool wantsTls() const { return !agent->options_.caFile.empty(); }

    static void onRegister(xmpp_conn_t* c, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
        auto* session = static_cast<Session*>(data);
        if (status == XMPP_CONN_RAW_CONNECT) {
            // A raw connection does no stream set-up or log-in of its own, so the stream is opened
            // here.
            xmpp_conn_open_stream_default(c);
        } else if (status == XMPP_CONN_CONNECT) {
            // Again after STARTTLS: the secured stream announces its features anew.
            xmpp_handler_add(c, &Session::onRegisterFeatures, kStreamsNs, "features", nullptr, session);
        } else if (session->phase == Phase::Registering) {
            // A disconnect counts as failure only while still registering; the one onRegistered
            // causes comes after the phase has moved on.
            session->phase = Phase::Failed;
            session->agent->failed_ = 1;
        }
    }

    static int onRegisterFeatures(xmpp_conn_t* c, xmpp_stanza_t* features, void* data) {
        auto* session = static_cast<Session*>(data);
        // The features handler runs twice under TLS: first it asks for STARTTLS, then, on the
        // secured stream, it goes on to register.
        if (session->wantsTls() && !xmpp_conn_is_secured(c)) {
            if (!xmpp_stanza_get_child_by_name_and_ns(features, "starttls", kTlsNs)) {
                // A server that offers no TLS is not the one whose authority we were given.
                session->phase = Phase::Failed;
                session->agent->failed_ = 1;
                xmpp_disconnect(c);
                return 0;
            }
            xmpp_handler_add(c, &Session::onRegisterProceed, kTlsNs, "proceed", nullptr, session);
            // The server's proceed reply triggers onRegisterProceed.
            xmpp_send_raw_string(c, "<starttls xmlns='%s'/>", kTlsNs);
            return 0;
        }
        // In-band registration request carrying the account and password as username and password
        // fields.
        xmpp_stanza_t* iq = xmpp_iq_new(session->ctx, "set", "desk-register");
        xmpp_stanza_set_to(iq, session->agent->options_.domain.c_str());
        xmpp_stanza_t* query = xmpp_stanza_new(session->ctx);
        xmpp_stanza_set_name(query, "query");
        xmpp_stanza_set_ns(query, "jabber:iq:register");
        for (auto [name, value] : {std::pair{"username", session->agent->options_.account},
                                   std::pair{"password", session->agent->options_.password}}) {
            xmpp_stanza_t* field = xmpp_stanza_new(session->ctx);
            xmpp_stanza_set_name(field, name);
            xmpp_stanza_t* text = xmpp_stanza_new(session->ctx);
            xmpp_stanza_set_text(text, value.c_str());
            xmpp_stanza_add_child(field, text);
            xmpp_stanza_release(text);
            xmpp_stanza_add_child(query, field);
            xmpp_stanza_release(field);
        }
        xmpp_stanza_add_child(iq, query);
        xmpp_stanza_release(query);
        // Any reply with this id, success or error, goes to onRegistered.
        xmpp_id_handler_add(c, &Session::onRegistered, "desk-register", session);
        xmpp_send(c, iq);
        xmpp_stanza_release(iq);
        return 0;
    }

    static int onRegisterProceed(xmpp_conn_t* c, xmpp_stanza_t*, void* data) {
        auto* session = static_cast<Session*>(data);
        // xmpp_conn_tls_start gives 0 on success; the stream is then reopened and its new features
        // reach onRegisterFeatures once more.
        if (xmpp_conn_tls_start(c) == 0) {
            xmpp_conn_open_stream_default(c);
        } else {
            session->phase = Phase::Failed;
            session->agent->failed_ = 1;
            xmpp_disconnect(c);
        }
        return 0;
    }

    // Whatever the answer, the log-in is tried: an account that exists may also be refused for
    // registering too often (a desk started again and again on a kept server), and a log-in that
    // fails ends the start as a failure anyway.
    static int onRegistered(xmpp_conn_t* c, xmpp_stanza_t*, void* data) {
        auto* session = static_cast<Session*>(data);
        // The phase moves to Connecting before the disconnect, so onRegister does not mark the
        // closing as a failure and run goes on to log in.
        session->phase = Phase::Connecting;
        xmpp_disconnect(c);
        return 0;
    }
};

DeskAgent::DeskAgent(DeskAgentOptions options) : options_(std::move(options)) {}

DeskAgent::~DeskAgent() { stop(); }

bool DeskAgent::start(std::string* error) {
    // A second start makes no second thread and reports the current state.
    if (thread_.joinable()) return online_;
    stopping_ = false;
    failed_ = 0;
    if (!options_.answeredFile.empty()) {
        (void)kit::Files::keepPrivate(options_.answeredFile);  // an older run's file, readable by all
        std::ifstream in(options_.answeredFile);
        // Entries from earlier runs are loaded, so messages already answered are not answered
        // again.
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) answered_.insert(line);
    }
    thread_ = std::thread([this] { run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms until the thread reports success or failure, or 30 seconds pass.
    while (!online_ && !failed_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!online_ && error)
        *error = "service desk: could not log in as " + options_.account + (failed_ ? "" : " (no answer in time)");
    return online_;
}

void DeskAgent::stop() {
    // The thread's loops check stopping_ at least every xmpp_run_once timeout, so the join does
    // not wait on the network for long.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    online_ = false;
}

void DeskAgent::sendText(const std::string& account, const std::string& text, const std::string& id) {
    std::lock_guard lock(mutex_);
    // The address is built now; the job runs on the agent thread and does nothing unless the
    // session is online at that moment.
    jobs_.push_back([to = account + "@" + options_.domain, text, id](Session& session) {
        if (session.conn && session.phase == Session::Phase::Online) session.sendText(to, text, nullptr, id);
    });
}

bool DeskAgent::firstSight(const std::string& from, const std::string& id) {
    // Ids are the sender's own, so they are told apart per sender. Neither part holds a space or a
    // line break (a bare address, an XML attribute the server passed on): one line per entry.
    if (id.find_first_of(" \r\n") != std::string::npos) return true;
    // insert fails on a repeat, and the repeat is dropped.
    if (!answered_.insert(from + " " + id).second) return false;
    if (!options_.answeredFile.empty()) {
        // Who wrote to the desk is nobody else's business: the file is the owner's alone.
        const int fd = ::open(options_.answeredFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string line = from + ' ' + id + '\n';
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    return true;
}

std::vector<std::string> DeskAgent::received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy under the lock so callers can read it while the agent thread adds more.
    return received_;
}

std::vector<std::string> DeskAgent::receivedExt() const {
    std::lock_guard lock(mutex_);
    return receivedExt_;
}

void DeskAgent::run() {
    // A server that goes away must end the session, not the app: writes get EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Only this thread's SIGPIPE is blocked, so the rest of the process is unchanged.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::call_once(libraryOnce, [] { xmpp_initialize(); });
    Session session{this};
    session.ctx = xmpp_ctx_new(nullptr, nullptr);
    const bool tls = session.wantsTls();
    xmpp_conn_t* registration = xmpp_conn_new(session.ctx);
    // The registration's connection starts TLS by hand (onRegisterFeatures); libstrophe only
    // needs to know whom to trust.
    xmpp_conn_set_flags(registration, tls ? 0 : XMPP_CONN_FLAG_DISABLE_TLS);
    if (tls) xmpp_conn_set_cafile(registration, options_.caFile.c_str());
    xmpp_conn_set_jid(registration, options_.domain.c_str());
    xmpp_connect_raw(registration, options_.host.c_str(), static_cast<unsigned short>(options_.port),
                     &Session::onRegister, &session);
    while (!stopping_ && session.phase == Session::Phase::Registering) xmpp_run_once(session.ctx, 20);
    // Let the registration connection close before the session starts.
    for (int i = 0; i < 5; ++i) xmpp_run_once(session.ctx, 5);
    // Logs in only after a registration reply; a failed registration or a stop skips straight to
    // clean-up.
    if (session.phase == Session::Phase::Connecting && !stopping_) {
        session.conn = xmpp_conn_new(session.ctx);
        // Mandatory TLS refuses a server without STARTTLS; stream management is turned off.
        xmpp_conn_set_flags(session.conn, (tls ? XMPP_CONN_FLAG_MANDATORY_TLS : XMPP_CONN_FLAG_DISABLE_TLS) |
                                              XMPP_CONN_FLAG_DISABLE_SM);
        if (tls) xmpp_conn_set_cafile(session.conn, options_.caFile.c_str());
        const std::string jid = options_.account + "@" + options_.domain + "/desk";
        xmpp_conn_set_jid(session.conn, jid.c_str());
        xmpp_conn_set_pass(session.conn, options_.password.c_str());
        xmpp_connect_client(session.conn, options_.host.c_str(), static_cast<unsigned short>(options_.port),
                            &Session::onSession, &session);
        while (!stopping_ && session.phase != Session::Phase::Failed) {
            std::deque<std::function<void(Session&)>> ready;
            {
                std::lock_guard lock(mutex_);
                // Jobs are taken out under the lock and run without it, so sendText callers never
                // wait for network work.
                ready.swap(jobs_);
            }
            for (auto& job : ready) job(session);
            if (session.holdWrite) {
                session.holdWrite = false;
                std::this_thread::sleep_for(options_.presenceHold);
            }
            xmpp_run_once(session.ctx, 20);
        }
        // A few short pumps after the disconnect let the close be sent before the connection and
        // context are freed.
        xmpp_disconnect(session.conn);
        for (int i = 0; i < 5; ++i) xmpp_run_once(session.ctx, 5);
        xmpp_conn_release(session.conn);
    }
    xmpp_conn_release(registration);
    xmpp_ctx_free(session.ctx);
}

}  // namespace sandbox
