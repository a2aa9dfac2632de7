#include "kit/services/chat/ChatConnection.h"

#include <pthread.h>
#include <strophe.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "kit/foundation/Dates.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatHttp.h"

namespace kit {
namespace {

constexpr const char* kPayloadNs = "urn:ovidra:chat:0";
constexpr const char* kUploadNs = "urn:xmpp:http:upload:0";
constexpr const char* kRegisterNs = "jabber:iq:register";
constexpr const char* kPingNs = "urn:xmpp:ping";
constexpr const char* kDelayNs = "urn:xmpp:delay";
constexpr const char* kTlsNs = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* kStreamsNs = "http://etherx.jabber.org/streams";
constexpr const char* kStanzaErrorNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* kArchiveNs = "urn:xmpp:mam:2";
constexpr const char* kForwardNs = "urn:xmpp:forward:0";
constexpr const char* kDataFormNs = "jabber:x:data";
constexpr const char* kResultSetNs = "http://jabber.org/protocol/rsm";
constexpr const char* kTimeNs = "urn:xmpp:time";

std::once_flag libraryOnce;

constexpr const char* kNoThread = "no thread for the chat connection";

// The worker whose connection is in its TLS handshake on this thread: libstrophe gives the
// certificate handler no data of its own.
struct ChatTlsWatch;
thread_local ChatTlsWatch* tlsWatch = nullptr;

struct ChatTlsWatch {
    xmpp_conn_t* session = nullptr;               // the session's connection, whose handshake libstrophe runs
    xmpp_conn_t* registering = nullptr;           // a registration's connection in the handshake we start
    std::map<xmpp_conn_t*, std::string> refused;  // why a connection's certificate was refused

    // Still refused, as without the handler; the reason is kept for the error.
    static int refuse(const xmpp_tlscert_t*, const char* const reason) {
        if (tlsWatch)
            tlsWatch->refused[tlsWatch->registering ? tlsWatch->registering : tlsWatch->session] =
                reason ? reason : "";
        return 0;
    }
};

// "user@domain/resource" -> "user"; the domain goes to `domain`.
std::string localPart(const char* jid, std::string* domain = nullptr) {
    if (!jid) return {};
    std::string text = jid;
    if (auto slash = text.find('/'); slash != std::string::npos) text.erase(slash);
    const auto at = text.find('@');
    if (at == std::string::npos) {
        if (domain) *domain = text;
        return {};
    }
    if (domain) *domain = text.substr(at + 1);
    return text.substr(0, at);
}

std::string stanzaText(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) {
    if (!stanza) return {};
    char* text = xmpp_stanza_get_text(stanza);
    std::string out = text ? text : "";
    if (text) xmpp_free(ctx, text);
    return out;
}

// The condition element of a stanza error ("conflict", "service-unavailable", ...).
std::string errorCondition(xmpp_stanza_t* stanza) {
    xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
    if (!error) return {};
    for (xmpp_stanza_t* child = xmpp_stanza_get_children(error); child; child = xmpp_stanza_get_next(child)) {
        const char* ns = xmpp_stanza_get_ns(child);
        const char* name = xmpp_stanza_get_name(child);
        if (ns && name && std::string(ns) == kStanzaErrorNs && std::string(name) != "text") return name;
    }
    return "undefined-condition";
}

xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns = nullptr) {
    xmpp_stanza_t* stanza = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(stanza, name);
    if (ns) xmpp_stanza_set_ns(stanza, ns);
    return stanza;
}

void addChild(xmpp_stanza_t* parent, xmpp_stanza_t* child) {
    xmpp_stanza_add_child(parent, child);
    xmpp_stanza_release(child);
}

void addText(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const std::string& text) {
    xmpp_stanza_t* node = xmpp_stanza_new(ctx);
    xmpp_stanza_set_text(node, text.c_str());
    addChild(parent, node);
}

void addTextChild(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const std::string& text) {
    xmpp_stanza_t* child = element(ctx, name);
    addText(ctx, child, text);
    addChild(parent, child);
}

// XEP-0082 time stamps: "2026-12-12T08:30:00Z", optionally with a fraction.
std::optional<std::int64_t> parseStamp(const std::string& stamp) {
    if (stamp.size() < 20) return std::nullopt;
    const auto seconds = Dates::parse(stamp.substr(0, 19), "yyyy-MM-dd'T'HH:mm:ss", "UTC");
    if (!seconds) return std::nullopt;
    std::int64_t millis = static_cast<std::int64_t>(*seconds) * 1000;
    if (stamp[19] == '.') {
        int digits = 0;
        std::int64_t fraction = 0;
        for (std::size_t i = 20; i < stamp.size() && std::isdigit(static_cast<unsigned char>(stamp[i])) && digits < 3;
             ++i, ++digits)
            fraction = fraction * 10 + (stamp[i] - '0');
        while (digits++ < 3) fraction *= 10;
        millis += fraction;
    }
    return millis;
}

// XEP-0082: "2026-12-12T08:30:00Z".
std::string stampOf(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(std::max<std::int64_t>(milliseconds, 0) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

xmpp_stanza_t* formField(xmpp_ctx_t* ctx, const char* var, const std::string& value, const char* type = nullptr) {
    xmpp_stanza_t* field = element(ctx, "field");
    xmpp_stanza_set_attribute(field, "var", var);
    if (type) xmpp_stanza_set_attribute(field, "type", type);
    addTextChild(ctx, field, "value", value);
    return field;
}

}  // namespace

struct ChatClient::Connection::Worker {
    using Job = std::function<void(Worker&)>;

    ChatClientOptions options;
    std::weak_ptr<ChatClient> owner;
    std::mutex mutex;
    std::condition_variable wake;  // a job or the stop, for a worker with no connection to watch
    std::deque<Job> jobs;
    std::atomic<bool> stopping{false};
    ChatHttp::Cutoff transfers;  // the uploads on the pool, cut short when the connection ends

    // Connection-thread state.
    xmpp_ctx_t* ctx = nullptr;
    xmpp_conn_t* conn = nullptr;
    std::uint64_t attempt = 0;
    std::string account;
    bool established = false;
    // How far the session's connection got before it ended: seen between turns, since a stream
    // that ends is neither connected nor secured any more when it reports.
    bool reached = false;
    bool secured = false;
    // The SASL conditions the server refused the session's log-in with (each mechanism tried).
    std::vector<std::string> saslRefusals;
    xmpp_log_t saslLog{&Worker::onLibraryLog, this};
    ChatTlsWatch tls;
    bool offlineSyncing = false;
    std::vector<std::shared_ptr<ChatMessage>> offline;
    struct Pending {
        ChatOutgoing message;
        bool failed = false;
        std::chrono::steady_clock::time_point deadline;
    };
    std::map<std::string, Pending> sending;          // by message id: uploaded, stanza sent, ack awaited
    std::map<std::string, ChatOutgoing> uploading;    // by message id
    std::map<std::string, std::string> slotRequests;  // iq id -> message id
    struct ArchiveCheck {
        std::uint64_t attempt = 0;
        // Where the last read ended; none when the archive was never read, and then no message to
        // us is taken from it (a new install takes no history).
        std::optional<ChatStore::ArchivePoint> from;
        std::vector<std::string> found;
        std::string after;  // the last page's end: a server that repeats it has no more
        // Messages to us: what the server routed to a session that closed before it could take
        // them, or to another session of the account.
        std::vector<std::shared_ptr<ChatMessage>> arrived;
        ChatStore::ArchivePoint last;  // the last entry read; its id empty while none was
    };
    std::map<std::string, ArchiveCheck> archiveChecks;  // by query id
    std::map<std::string, std::string> archivePages;    // iq id -> query id
    std::set<xmpp_conn_t*> retired;  // released after the turn that ended them, with what they carry
    // Streams dropped and not yet ended, kept until they are released. One whose STARTTLS may be
    // unanswered is closed once its handshake is done: the server starts its handshake as it sends
    // <proceed/>, and a plain close sent before that arrives lands in the handshake, which the
    // server takes for TLS spoken wrongly ("wrong version number").
    struct Closing {
        std::chrono::steady_clock::time_point until;  // closed then all the same
        bool sent = false;
    };
    std::map<xmpp_conn_t*, Closing> closing;
    std::uint64_t nextId = 1;

    struct Registration {
        Worker* worker;
        xmpp_conn_t* conn;
        std::string account, password;
        std::function<void(const std::optional<ChatError>&)> onMain;
        bool answered = false;
        bool tlsAsked = false;
        bool closed = false;  // its connection is retired: late callbacks stand down
    };
    // A registration lives until its connection has been released: libstrophe may still call the
    // handlers (with the registration as their data) while it releases a connection.
    std::map<xmpp_conn_t*, std::unique_ptr<Registration>> registrations;

    void post(Job job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
    }

    template <class F>
    void toMain(F&& call) {
        MainQueue::async([weak = owner, call = std::forward<F>(call)]() mutable {
            if (auto client = weak.lock()) call(*client);
        });
    }

    std::string newId(const char* prefix) { return std::string(prefix) + std::to_string(nextId++); }

    long flags() const {
        long f = 0;
        if (options.tls == ChatClientOptions::Tls::Disabled) f |= XMPP_CONN_FLAG_DISABLE_TLS;
        if (options.tls == ChatClientOptions::Tls::Required) f |= XMPP_CONN_FLAG_MANDATORY_TLS;
        if (options.trustServerCertificate) f |= XMPP_CONN_FLAG_TRUST_TLS;
        return f;
    }

    void trustConfiguredAuthority(xmpp_conn_t* c) const {
        if (!options.tlsCaFile.empty()) xmpp_conn_set_cafile(c, options.tlsCaFile.c_str());
        xmpp_conn_set_certfail_handler(c, &ChatTlsWatch::refuse);
    }

    // Why TLS failed on a connection that ended before its session (or registration) began: a
    // certificate we could not trust, or no TLS (while `wentSecure` is false) where it is required.
    std::optional<ChatError> refusedCertificate(xmpp_conn_t* c) const {
        auto refused = tls.refused.find(c);
        if (refused == tls.refused.end()) return std::nullopt;
        return ChatError{ChatError::kTls, "the chat server's certificate is not trusted: " + refused->second};
    }
    std::optional<ChatError> missingTls(bool wentSecure) const {
        if (options.tls != ChatClientOptions::Tls::Required || wentSecure) return std::nullopt;
        return ChatError{ChatError::kTls, "the chat server offers no TLS"};
    }

    void run() {
        // A server that goes away must end the session, not the app: writes get EPIPE instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        ctx = xmpp_ctx_new(nullptr, &saslLog);  // a logger that keeps nothing: stanzas carry passwords
        tlsWatch = &tls;
        while (!stopping) {
            std::deque<Job> ready;
            {
                std::lock_guard lock(mutex);
                ready.swap(jobs);
            }
            for (auto& job : ready) job(*this);
            if (conn || !registrations.empty() || !retired.empty() || !closing.empty()) {
                xmpp_run_once(ctx, 20);
                if (conn) {
                    reached = reached || xmpp_conn_is_connected(conn);
                    secured = secured || xmpp_conn_is_secured(conn);
                }
                closeSecured(false);
            } else {
                // No socket to watch: wait for a job or the stop rather than sleep through them.
                std::unique_lock lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(20),
                              [this] { return stopping || !jobs.empty(); });
            }
            expireAcknowledgements();
            releaseRetired();
        }
        // Every connection is closed and has told its end before it is released, so libstrophe
        // frees what it holds for an open stream; one still waiting for its TLS is closed once it
        // has it, or released unclosed when the turns run out.
        std::vector<xmpp_conn_t*> open;
        if (conn) {
            open.push_back(conn);
            closeStream(conn, sessionTlsMayBePending(conn));
        }
        for (auto& [c, registration] : registrations) {
            open.push_back(c);
            closeStream(c, registration->tlsAsked);
        }
        for (auto& [c, waiting] : closing)
            if (std::find(open.begin(), open.end(), c) == open.end()) open.push_back(c);
        for (int turn = 0; turn < 50; ++turn) {
            const bool allDown = std::all_of(open.begin(), open.end(),
                                             [](xmpp_conn_t* c) { return xmpp_conn_is_disconnected(c); });
            if (allDown) break;
            xmpp_run_once(ctx, 10);
            closeSecured(true);
        }
        closing.clear();
        for (auto* c : open) retired.insert(c);
        conn = nullptr;
        releaseRetired();  // may call the handlers, which stand down
        registrations.clear();
        xmpp_ctx_free(ctx);
    }

    // Releases the retired connections, then what their handlers were given. A connection that
    // one of these releases retires (through a handler) waits for the next turn; one that retires
    // itself again while it is released is gone and must not be released twice.
    void releaseRetired() {
        auto releasing = std::move(retired);
        retired.clear();
        for (auto* old : releasing) {
            xmpp_conn_release(old);
            retired.erase(old);
            tls.refused.erase(old);
            closing.erase(old);
            registrations.erase(old);
        }
    }

    // libstrophe answers a refused SASL log-in by itself and tells no handler of ours why, though
    // only a refusal of the credentials (not-authorized) says the password is wrong: a server that
    // cannot check it now (temporary-auth-failure) or a disabled account must not look like one.
    // The condition is read off the refusal as the library logs its receipt; nothing else of the
    // log is looked at or kept, since what it sends carries the password.
    static void onLibraryLog(void* data, xmpp_log_level_t level, const char*, const char* message) {
        constexpr std::string_view kRefusal = "RECV: <failure";
        const std::string_view text = message ? message : "";
        if (level != XMPP_LEVEL_DEBUG || text.substr(0, kRefusal.size()) != kRefusal) return;
        const auto tagEnd = text.find('>');
        if (tagEnd == std::string_view::npos ||
            text.substr(0, tagEnd).find(XMPP_NS_SASL) == std::string_view::npos)
            return;
        std::string condition;
        for (auto at = text.find('<', tagEnd); at != std::string_view::npos && condition.empty();
             at = text.find('<', at + 1)) {
            const auto end = text.find_first_of(" />", at + 1);
            const auto name = text.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1);
            if (!name.empty() && name != "text") condition = name;
        }
        static_cast<Worker*>(data)->saslRefusals.push_back(condition.empty() ? "undefined-condition"
                                                                             : condition);
    }

    // Closes `c` now, or, while a STARTTLS it asked for may still be unanswered, once its
    // handshake is done (or a while has passed without it).
    void closeStream(xmpp_conn_t* c, bool tlsMayBePending) {
        auto& entry = closing[c];
        entry.until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (tlsMayBePending && !xmpp_conn_is_disconnected(c) && !xmpp_conn_is_secured(c)) {
            // Nothing to log in as once secured: libstrophe would begin a SASL exchange on the
            // server's features that come before its close, and lose that exchange's state when
            // the stream ends.
            xmpp_conn_set_jid(c, options.domain.c_str());
            return;
        }
        entry.sent = true;
        xmpp_disconnect(c);
    }

    // libstrophe runs the session's STARTTLS itself: where TLS is required, a stream not yet
    // secured is still on its way to it (none goes on without it).
    bool sessionTlsMayBePending(xmpp_conn_t* c) const {
        return options.tls == ChatClientOptions::Tls::Required && !xmpp_conn_is_secured(c);
    }

    // The waiting closes whose handshake is done go out, now over TLS; the streams that ended are
    // released; while the worker stops, the rest wait for the turns that are left.
    void closeSecured(bool stoppingTurns) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = closing.begin(); it != closing.end();) {
            xmpp_conn_t* c = it->first;
            if (xmpp_conn_is_disconnected(c)) {
                retired.insert(c);
                it = closing.erase(it);
                continue;
            }
            if (!it->second.sent && (xmpp_conn_is_secured(c) || (!stoppingTurns && now > it->second.until))) {
                it->second.sent = true;
                xmpp_disconnect(c);
            }
            ++it;
        }
    }

    // --- Registration (XEP-0077) on a raw connection of its own --------------------------------
    void startRegistration(const std::string& name, const std::string& password,
                           std::function<void(const std::optional<ChatError>&)> onMain) {
        if (options.port <= 0) {
            MainQueue::async([onMain] { onMain(ChatError{ChatError::kNetwork, "no chat server configured"}); });
            return;
        }
        xmpp_conn_t* c = xmpp_conn_new(ctx);
        xmpp_conn_set_flags(c, flags());
        trustConfiguredAuthority(c);
        xmpp_conn_set_jid(c, options.domain.c_str());
        auto registration = std::make_unique<Registration>(Registration{this, c, name, password, std::move(onMain)});
        Registration* r = registration.get();
        registrations[c] = std::move(registration);
        if (xmpp_connect_raw(c, options.host.c_str(), static_cast<unsigned short>(options.port), &Worker::onRegistrationEvent,
                             r) != XMPP_EOK) {
            finishRegistration(r, ChatError{ChatError::kNetwork, "cannot reach the chat server"});
            closeRegistration(r);
        }
    }

    // The registration's connection is done with: released after this turn, the registration
    // with it.
    void closeRegistration(Registration* r) {
        r->closed = true;
        retired.insert(r->conn);
    }

    // Whether a callback for this registration still has work: not after it closed, not while the
    // worker stops.
    static bool live(const Registration* r) { return !r->closed && !r->worker->stopping; }

    void finishRegistration(Registration* r, std::optional<ChatError> error) {
        if (r->answered) return;
        r->answered = true;
        MainQueue::async([onMain = r->onMain, error] {
            if (onMain) onMain(error);
        });
        xmpp_disconnect(r->conn);
    }

    static void onRegistrationEvent(xmpp_conn_t* c, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
        auto* r = static_cast<Registration*>(data);
        Worker* w = r->worker;
        if (!live(r)) return;
        if (status == XMPP_CONN_RAW_CONNECT) {
            xmpp_conn_open_stream_default(c);
        } else if (status == XMPP_CONN_CONNECT) {
            xmpp_handler_add(c, &Worker::onRegistrationFeatures, kStreamsNs, "features", nullptr, r);
        } else {
            w->finishRegistration(r, ChatError{ChatError::kNetwork, "the chat server closed the connection"});
            w->closeRegistration(r);
        }
    }

    static int onRegistrationFeatures(xmpp_conn_t* c, xmpp_stanza_t* features, void* data) {
        auto* r = static_cast<Registration*>(data);
        if (!live(r)) return 0;
        Worker* w = r->worker;
        const bool secured = xmpp_conn_is_secured(c);
        const bool offersTls = xmpp_stanza_get_child_by_name_and_ns(features, "starttls", kTlsNs) != nullptr;
        if (!secured && offersTls && w->options.tls != ChatClientOptions::Tls::Disabled && !r->tlsAsked) {
            r->tlsAsked = true;
            xmpp_handler_add(c, &Worker::onRegistrationProceed, kTlsNs, "proceed", nullptr, r);
            xmpp_send_raw_string(c, "<starttls xmlns='%s'/>", kTlsNs);
            return 0;
        }
        if (!secured && w->options.tls == ChatClientOptions::Tls::Required) {
            w->finishRegistration(r, *w->missingTls(false));
            return 0;
        }
        xmpp_stanza_t* iq = xmpp_iq_new(w->ctx, "set", "register");
        xmpp_stanza_set_to(iq, w->options.domain.c_str());
        xmpp_stanza_t* query = element(w->ctx, "query", kRegisterNs);
        addTextChild(w->ctx, query, "username", r->account);
        addTextChild(w->ctx, query, "password", r->password);
        addChild(iq, query);
        xmpp_id_handler_add(c, &Worker::onRegistrationAnswer, "register", r);
        xmpp_send(c, iq);
        xmpp_stanza_release(iq);
        return 0;
    }

    // Also while the worker stops: the server is in its handshake now, and the stream's close
    // goes out once it is done.
    static int onRegistrationProceed(xmpp_conn_t* c, xmpp_stanza_t*, void* data) {
        auto* r = static_cast<Registration*>(data);
        if (r->closed) return 0;
        r->worker->tls.registering = c;
        const bool started = xmpp_conn_tls_start(c) == 0;
        r->worker->tls.registering = nullptr;
        if (started)
            xmpp_conn_open_stream_default(c);
        else if (live(r))
            r->worker->finishRegistration(r, r->worker->refusedCertificate(c).value_or(
                                                 ChatError{ChatError::kTls, "TLS could not be started"}));
        return 0;
    }

    static int onRegistrationAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* r = static_cast<Registration*>(data);
        if (!live(r)) return 0;
        const char* type = xmpp_stanza_get_type(stanza);
        if (type && std::string(type) == "result") {
            r->worker->finishRegistration(r, std::nullopt);
        } else {
            const std::string condition = errorCondition(stanza);
            if (condition == "conflict")
                r->worker->finishRegistration(r, ChatError{ChatError::kAccountExists, "the account already exists"});
            else
                r->worker->finishRegistration(r, ChatError{ChatError::kServer, "registration refused: " + condition});
        }
        return 0;
    }

    // --- Log-in and the session ---------------------------------------------------------------
    void startLogin(const std::string& name, const std::string& password, std::uint64_t loginAttempt) {
        dropSession();
        attempt = loginAttempt;
        account = name;
        reached = secured = false;
        saslRefusals.clear();
        if (options.port <= 0) {
            toMain([loginAttempt](ChatClient& client) {
                client.connectionLoginFailed(loginAttempt, {ChatError::kNetwork, "no chat server configured"});
            });
            return;
        }
        conn = xmpp_conn_new(ctx);
        tls.session = conn;
        xmpp_conn_set_flags(conn, flags() | XMPP_CONN_FLAG_DISABLE_SM);
        trustConfiguredAuthority(conn);
        const std::string jid = name + "@" + options.domain + "/ovidra";
        xmpp_conn_set_jid(conn, jid.c_str());
        xmpp_conn_set_pass(conn, password.c_str());
        if (xmpp_connect_client(conn, options.host.c_str(), static_cast<unsigned short>(options.port),
                                &Worker::onSessionEvent, this) != XMPP_EOK) {
            retired.insert(conn);
            conn = nullptr;
            toMain([loginAttempt](ChatClient& client) {
                client.connectionLoginFailed(loginAttempt, {ChatError::kNetwork, "cannot reach the chat server"});
            });
        }
    }

    void dropSession() {
        if (!conn) return;
        xmpp_conn_t* old = conn;
        conn = nullptr;
        established = false;
        closeStream(old, sessionTlsMayBePending(old));
        failEverything("logged off");
    }

    static void onSessionEvent(xmpp_conn_t* c, xmpp_conn_event_t status, int error,
                               xmpp_stream_error_t* streamError, void* data) {
        auto* w = static_cast<Worker*>(data);
        if (w->stopping) return;
        if (c != w->conn) {  // an older session winding down
            if (status == XMPP_CONN_DISCONNECT || status == XMPP_CONN_FAIL) w->retired.insert(c);
            return;
        }
        const auto loginAttempt = w->attempt;
        if (status == XMPP_CONN_CONNECT) {
            w->established = true;
            xmpp_handler_add(c, &Worker::onMessage, nullptr, "message", nullptr, w);
            xmpp_handler_add(c, &Worker::onPing, kPingNs, "iq", "get", w);
            w->askServerTime();  // before our presence: its answer comes before any message
            xmpp_stanza_t* presence = xmpp_presence_new(w->ctx);
            xmpp_send(c, presence);
            xmpp_stanza_release(presence);
            // The server hands over stored messages as soon as it sees our presence; the answer to
            // this ping marks the end of that batch.
            w->offlineSyncing = true;
            w->sendPing("offline-sync");
            const std::string account = w->account;
            w->toMain([account, loginAttempt](ChatClient& client) { client.connectionLoggedIn(account, loginAttempt); });
            return;
        }
        const bool wasEstablished = w->established;
        w->established = false;
        w->conn = nullptr;
        w->retired.insert(c);
        w->failEverything("connection lost");
        if (wasEstablished) {
            // Another log-in of the account took the session over (RFC 6120 4.9.3.3).
            const auto end = streamError && streamError->type == XMPP_SE_CONFLICT ? SessionEnd::Replaced
                                                                                  : SessionEnd::Lost;
            w->toMain([loginAttempt, end](ChatClient& client) { client.connectionLost(loginAttempt, end); });
            return;
        }
        // Only a stream that got as far as the log-in and ended without a fault of its own, with
        // the server saying the credentials are wrong, is a refused log-in; the rest never reached
        // the question or were put off.
        ChatError failure{ChatError::kAuthentication, "the chat server refused the log-in"};
        const auto& refusals = w->saslRefusals;
        const bool wrongCredentials =
            !refusals.empty() && std::all_of(refusals.begin(), refusals.end(),
                                             [](const std::string& c) { return c == "not-authorized"; });
        if (auto refused = w->refusedCertificate(c))
            failure = *refused;
        else if (!w->reached || error != 0)
            failure = {ChatError::kNetwork, std::string("cannot reach the chat server") +
                                                (error != 0 ? std::string(": ") + std::strerror(error) : "")};
        else if (streamError)
            failure = {ChatError::kServer, "the chat server ended the stream"};
        else if (auto missing = w->missingTls(w->secured))
            failure = *missing;
        else if (!wrongCredentials)
            failure = {ChatError::kServer,
                       "the chat server did not take the log-in now: " +
                           (refusals.empty() ? std::string("no answer") : refusals.back())};
        w->toMain([loginAttempt, failure](ChatClient& client) {
            client.connectionLoginFailed(loginAttempt, failure);
        });
    }

    // The service's own clock (XEP-0202), against which the client reads the stamps it gives.
    void askServerTime() {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", "server-time");
        xmpp_stanza_set_to(iq, options.domain.c_str());
        addChild(iq, element(ctx, "time", kTimeNs));
        xmpp_id_handler_add(conn, &Worker::onServerTime, "server-time", this);
        xmpp_send(conn, iq);
        xmpp_stanza_release(iq);
    }
    static int onServerTime(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        const char* from = xmpp_stanza_get_from(stanza);
        if (from && from != w->options.domain) return 1;  // only the server's own answer counts
        xmpp_stanza_t* time = xmpp_stanza_get_child_by_name_and_ns(stanza, "time", kTimeNs);
        const auto utc =
            parseStamp(stanzaText(w->ctx, time ? xmpp_stanza_get_child_by_name(time, "utc") : nullptr));
        if (utc)
            w->toMain([at = *utc, seen = std::chrono::steady_clock::now()](ChatClient& client) {
                client.connectionServerTime(at, seen);
            });
        return 0;
    }

    void sendPing(const std::string& id) {
        if (!conn) return;
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", id.c_str());
        xmpp_stanza_set_to(iq, options.domain.c_str());
        addChild(iq, element(ctx, "ping", kPingNs));
        xmpp_id_handler_add(conn, &Worker::onPingAnswer, id.c_str(), this);
        xmpp_send(conn, iq);
        xmpp_stanza_release(iq);
    }

    static int onPing(xmpp_conn_t* c, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        xmpp_stanza_t* reply = xmpp_stanza_reply(stanza);
        xmpp_stanza_set_type(reply, "result");
        xmpp_send(c, reply);
        xmpp_stanza_release(reply);
        (void)w;
        return 1;
    }

    static int onPingAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        const std::string id = xmpp_stanza_get_id(stanza) ? xmpp_stanza_get_id(stanza) : "";
        if (id == "offline-sync") {
            w->offlineSyncing = false;
            w->handOverOffline();
            return 0;
        }
        if (id.rfind("ack-", 0) == 0) w->acknowledge(id.substr(4), std::nullopt);
        return 0;
    }

    // --- Sending -----------------------------------------------------------------------------
    void send(ChatOutgoing message) {
        if (!conn || !established) {
            const std::string id = message.messageId;
            toMain([id](ChatClient& client) {
                client.connectionAcknowledged(id, ChatError{ChatError::kNotLoggedIn, "not logged in"}, {});
            });
            return;
        }
        if (!message.uploads.empty()) {
            requestSlot(std::move(message));
            return;
        }
        sendStanza(std::move(message));
    }

    void requestSlot(ChatOutgoing message) {
        const auto& upload = message.uploads.front();
        std::error_code error;
        const auto size = std::filesystem::file_size(upload.localPath, error);
        if (error) {
            failSend(message.messageId, ChatError{ChatError::kAttachment, "the attachment is missing"});
            return;
        }
        const std::string iqId = newId("slot-");
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", iqId.c_str());
        const std::string service = options.uploadService.empty() ? "upload." + options.domain : options.uploadService;
        xmpp_stanza_set_to(iq, service.c_str());
        xmpp_stanza_t* request = element(ctx, "request", kUploadNs);
        const std::string filename = std::filesystem::path(upload.localPath).filename().string();
        xmpp_stanza_set_attribute(request, "filename", filename.c_str());
        xmpp_stanza_set_attribute(request, "size", std::to_string(size).c_str());
        xmpp_stanza_set_attribute(request, "content-type", upload.contentType.c_str());
        addChild(iq, request);
        slotRequests[iqId] = message.messageId;
        uploading[message.messageId] = std::move(message);
        xmpp_id_handler_add(conn, &Worker::onSlot, iqId.c_str(), this);
        xmpp_send(conn, iq);
        xmpp_stanza_release(iq);
    }

    static int onSlot(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        const std::string iqId = xmpp_stanza_get_id(stanza) ? xmpp_stanza_get_id(stanza) : "";
        auto request = w->slotRequests.find(iqId);
        if (request == w->slotRequests.end()) return 0;
        const std::string messageId = request->second;
        w->slotRequests.erase(request);
        auto entry = w->uploading.find(messageId);
        if (entry == w->uploading.end()) return 0;
        xmpp_stanza_t* slot = xmpp_stanza_get_child_by_name_and_ns(stanza, "slot", kUploadNs);
        xmpp_stanza_t* put = slot ? xmpp_stanza_get_child_by_name(slot, "put") : nullptr;
        xmpp_stanza_t* get = slot ? xmpp_stanza_get_child_by_name(slot, "get") : nullptr;
        const char* putUrl = put ? xmpp_stanza_get_attribute(put, "url") : nullptr;
        const char* getUrl = get ? xmpp_stanza_get_attribute(get, "url") : nullptr;
        if (!putUrl || !getUrl) {
            w->uploading.erase(entry);
            w->failSend(messageId, ChatError{ChatError::kAttachment, "no upload slot"});
            return 0;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        for (xmpp_stanza_t* h = xmpp_stanza_get_children(put); h; h = xmpp_stanza_get_next(h)) {
            const char* name = xmpp_stanza_get_name(h);
            const char* headerName = xmpp_stanza_get_attribute(h, "name");
            if (name && headerName && std::string(name) == "header")
                headers.emplace_back(headerName, stanzaText(w->ctx, h));
        }
        const auto upload = entry->second.uploads.front();
        try {
            BackgroundQueue::async([worker = w->self.lock(), upload, put = std::string(putUrl),
                                    get = std::string(getUrl), headers, messageId] {
                if (!worker) return;
                auto error =
                    ChatHttp::put(put, headers, upload.localPath, upload.contentType, worker->transfers);
                worker->post([error, get, messageId](Worker& w) { w.uploaded(messageId, get, error); });
            });
        } catch (const std::system_error&) {
            w->post([get = std::string(getUrl), messageId](Worker& w) {
                w.uploaded(messageId, get, ChatError{ChatError::kNetwork, "no thread for the upload"});
            });
        }
        return 0;
    }

    void uploaded(const std::string& messageId, const std::string& getUrl, const std::optional<ChatError>& error) {
        auto entry = uploading.find(messageId);
        if (entry == uploading.end()) return;
        ChatOutgoing message = std::move(entry->second);
        uploading.erase(entry);
        if (error) {
            failSend(messageId, *error);
            return;
        }
        const auto upload = message.uploads.front();
        message.uploads.erase(message.uploads.begin());
        if (auto* bodies = message.payload.dict() ? (*message.payload.dict())["bodies"].array() : nullptr;
            bodies && upload.bodyIndex < bodies->size())
            if (auto* body = (*bodies)[upload.bodyIndex].dict()) (*body)[upload.field] = getUrl;
        if (!conn || !established) {
            failSend(messageId, ChatError{ChatError::kNotLoggedIn, "not logged in"});
            return;
        }
        if (message.uploads.empty())
            sendStanza(std::move(message));
        else
            requestSlot(std::move(message));
    }

    void sendStanza(ChatOutgoing message) {
        const std::string to = message.to + "@" + options.domain;
        xmpp_stanza_t* stanza = xmpp_message_new(ctx, "chat", to.c_str(), message.messageId.c_str());
        xmpp_message_set_body(stanza, message.bodyText.c_str());
        xmpp_stanza_t* payload = element(ctx, "payload", kPayloadNs);
        addText(ctx, payload, Json::write(message.payload));
        addChild(stanza, payload);
        xmpp_send(conn, stanza);
        xmpp_stanza_release(stanza);
        // The server answers stanzas in order: when the ping after the message comes back, the
        // server has taken the message (delivered it or stored it for the offline peer); a refused
        // message comes back as an error first.
        const std::string id = message.messageId;
        sending[id] = Pending{std::move(message), false,
                              std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(static_cast<long>(options.acknowledgementTimeout * 1000))};
        sendPing("ack-" + id);
    }

    void acknowledge(const std::string& messageId, const std::optional<ChatError>& error) {
        auto entry = sending.find(messageId);
        if (entry == sending.end()) return;
        if (error) {
            entry->second.failed = true;  // the ping's answer that follows changes nothing
            notifySent(messageId, error, {});
            return;
        }
        if (entry->second.failed) {
            sending.erase(entry);
            return;
        }
        std::vector<std::pair<std::string, std::string>> remote;
        if (const auto* bodies = entry->second.message.payload["bodies"].array())
            for (std::size_t i = 0; i < bodies->size(); ++i) {
                remote.emplace_back("url" + std::to_string(i), (*bodies)[i]["url"].textOr());
                remote.emplace_back("thumb" + std::to_string(i), (*bodies)[i]["thumb"].textOr());
            }
        sending.erase(entry);
        notifySent(messageId, std::nullopt, std::move(remote));
    }

    void notifySent(const std::string& messageId, std::optional<ChatError> error,
                    std::vector<std::pair<std::string, std::string>> remote) {
        toMain([messageId, error, remote = std::move(remote)](ChatClient& client) {
            client.connectionAcknowledged(messageId, error, remote);
        });
    }

    void failSend(const std::string& messageId, const ChatError& error) { notifySent(messageId, error, {}); }

    void failEverything(const std::string& why) {
        for (auto& [id, pending] : sending)
            if (!pending.failed) failSend(id, ChatError{ChatError::kNetwork, why});
        sending.clear();
        for (auto& [id, message] : uploading) failSend(id, ChatError{ChatError::kNetwork, why});
        uploading.clear();
        slotRequests.clear();
        for (auto& [queryId, check] : archiveChecks) answerArchiveCheck(check.attempt, {}, {}, std::nullopt);
        archiveChecks.clear();
        archivePages.clear();
        handOverOffline();
        offlineSyncing = false;
    }

    // The offline batch goes to the client as it is: at the ping's answer that ends it, and when
    // the session ends first, since the server has taken what it handed over out of its offline
    // store by then.
    void handOverOffline() {
        auto batch = std::move(offline);
        offline.clear();
        if (batch.empty()) return;
        toMain([batch = std::move(batch)](ChatClient& client) mutable {
            client.connectionOfflineBatch(std::move(batch));
        });
    }

    void expireAcknowledgements() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = sending.begin(); it != sending.end();) {
            if (now > it->second.deadline) {
                if (!it->second.failed) failSend(it->first, ChatError{ChatError::kNetwork, "no answer from the server"});
                it = sending.erase(it);
            } else {
                ++it;
            }
        }
    }

    // --- The archive: which of our messages did the server take? ----------------------------
    void startArchiveCheck(std::optional<ChatStore::ArchivePoint> from, std::uint64_t checkAttempt) {
        if (!conn || !established) {
            answerArchiveCheck(checkAttempt, {}, {}, std::nullopt);
            return;
        }
        const std::string queryId = newId("mam-");
        auto& check = archiveChecks[queryId];
        check.attempt = checkAttempt;
        check.from = std::move(from);
        queryArchive(queryId, check.from ? check.from->after : std::string());
    }

    void queryArchive(const std::string& queryId, const std::string& after) {
        auto& check = archiveChecks[queryId];
        check.after = after;
        // Each page is an iq of its own id: an id handler cannot be added again from inside itself.
        const std::string pageId = newId("mam-page-");
        archivePages[pageId] = queryId;
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", pageId.c_str());
        xmpp_stanza_t* query = element(ctx, "query", kArchiveNs);
        xmpp_stanza_set_attribute(query, "queryid", queryId.c_str());
        xmpp_stanza_t* form = element(ctx, "x", kDataFormNs);
        xmpp_stanza_set_type(form, "submit");
        addChild(form, formField(ctx, "FORM_TYPE", kArchiveNs, "hidden"));
        // A point without an id the server knows is read on from the server's stamp of it.
        if (check.from && check.from->after.empty() && check.from->stamp)
            addChild(form, formField(ctx, "start", stampOf(*check.from->stamp)));
        addChild(query, form);
        xmpp_stanza_t* page = element(ctx, "set", kResultSetNs);
        addTextChild(ctx, page, "max", std::to_string(std::max(1, options.archivePageSize)));
        if (!after.empty()) addTextChild(ctx, page, "after", after);
        addChild(query, page);
        addChild(iq, query);
        xmpp_id_handler_add(conn, &Worker::onArchivePage, pageId.c_str(), this);
        xmpp_send(conn, iq);
        xmpp_stanza_release(iq);
    }

    static int onArchivePage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        const std::string pageId = xmpp_stanza_get_id(stanza) ? xmpp_stanza_get_id(stanza) : "";
        const auto page = w->archivePages.find(pageId);
        if (page == w->archivePages.end()) return 0;
        const std::string queryId = page->second;
        w->archivePages.erase(page);
        auto entry = w->archiveChecks.find(queryId);
        if (entry == w->archiveChecks.end()) return 0;
        auto& check = entry->second;
        const char* type = xmpp_stanza_get_type(stanza);
        const bool answered = type && std::string(type) == "result";
        // The server no longer knows where the last read ended (it expired that entry, or lost its
        // archive): read on from the server's stamp of it, or, without one, take no history.
        if (!answered && check.from && !check.from->after.empty() && check.after == check.from->after &&
            errorCondition(stanza) == "item-not-found") {
            if (check.from->stamp)
                check.from = ChatStore::ArchivePoint{{}, check.from->stamp};
            else
                check.from.reset();
            w->queryArchive(queryId, {});
            return 0;
        }
        xmpp_stanza_t* fin = xmpp_stanza_get_child_by_name_and_ns(stanza, "fin", kArchiveNs);
        const char* complete = fin ? xmpp_stanza_get_attribute(fin, "complete") : nullptr;
        xmpp_stanza_t* resultSet = fin ? xmpp_stanza_get_child_by_name_and_ns(fin, "set", kResultSetNs) : nullptr;
        const std::string last =
            resultSet ? stanzaText(w->ctx, xmpp_stanza_get_child_by_name(resultSet, "last")) : "";
        // Every page up to the end: a send the check does not reach would stay failed and go out
        // twice. Only a page that ends where the last one did stops it early.
        const bool more = answered && fin && !(complete && std::string(complete) == "true") &&
                          !last.empty() && last != check.after;
        if (more) {
            // What this page brought is stored, and the point moves past it, before the next is
            // asked for: a long read cut short goes on from here next time.
            std::optional<ChatStore::ArchivePoint> reached;
            if (!check.last.after.empty()) reached = check.last;
            w->answerArchivePage(check.attempt, std::move(check.found), std::move(check.arrived),
                                 std::move(reached), false);
            check.found.clear();
            check.arrived.clear();
            w->queryArchive(queryId, last);
            return 0;
        }
        // An error (no archive on this server) or the last page: the read ends; only a read that
        // answered its last page moves the point to the end.
        std::optional<ChatStore::ArchivePoint> end;
        if (answered && fin)
            end = !check.last.after.empty() ? check.last : check.from.value_or(ChatStore::ArchivePoint{});
        w->answerArchiveCheck(check.attempt, std::move(check.found), std::move(check.arrived),
                              std::move(end));
        w->archiveChecks.erase(entry);
        return 0;
    }

    // One archived message of a running check. Only our own server's answers count: the result
    // comes from our own account (or carries no sender) and the archived message is ours.
    bool takeArchiveResult(xmpp_stanza_t* stanza) {
        xmpp_stanza_t* result = xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kArchiveNs);
        if (!result) return false;
        const char* queryId = xmpp_stanza_get_attribute(result, "queryid");
        auto entry = queryId ? archiveChecks.find(queryId) : archiveChecks.end();
        std::string fromDomain;
        const char* outerFrom = xmpp_stanza_get_from(stanza);
        const bool fromUs = !outerFrom || (localPart(outerFrom, &fromDomain) == account && fromDomain == options.domain);
        xmpp_stanza_t* forwarded = xmpp_stanza_get_child_by_name_and_ns(result, "forwarded", kForwardNs);
        xmpp_stanza_t* archived = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
        if (entry == archiveChecks.end() || !fromUs || !archived) return true;
        auto& check = entry->second;
        // The server's id and stamp of the entry: where the next read starts when this one ends.
        xmpp_stanza_t* delay = xmpp_stanza_get_child_by_name_and_ns(forwarded, "delay", kDelayNs);
        const char* stamp = delay ? xmpp_stanza_get_attribute(delay, "stamp") : nullptr;
        const auto at = stamp ? parseStamp(stamp) : std::nullopt;
        if (const char* archiveId = xmpp_stanza_get_id(result); archiveId && *archiveId) {
            check.last.after = archiveId;
            if (at) check.last.stamp = at;
        }
        std::string senderDomain;
        const std::string sender = localPart(xmpp_stanza_get_from(archived), &senderDomain);
        const char* id = xmpp_stanza_get_id(archived);
        if (!id || senderDomain != options.domain) return true;
        if (sender == account) {
            check.found.push_back(id);
            return true;
        }
        // A message to us. One without an id could not be told from the copy the store may have,
        // so it is left to the offline store.
        const char* type = xmpp_stanza_get_type(archived);
        if (!check.from || sender.empty() || !*id || (type && std::string(type) == "error")) return true;
        auto message = readMessage(archived, sender, id);
        if (!message) return true;
        message->timestamp = at.value_or(0);
        message->isOffline = true;
        check.arrived.push_back(std::move(message));
        return true;
    }

    void answerArchiveCheck(std::uint64_t checkAttempt, std::vector<std::string> found,
                            std::vector<std::shared_ptr<ChatMessage>> arrived,
                            std::optional<ChatStore::ArchivePoint> end) {
        answerArchivePage(checkAttempt, std::move(found), std::move(arrived), std::move(end), true);
    }
    void answerArchivePage(std::uint64_t checkAttempt, std::vector<std::string> found,
                           std::vector<std::shared_ptr<ChatMessage>> arrived,
                           std::optional<ChatStore::ArchivePoint> reached, bool last) {
        toMain([checkAttempt, found = std::move(found), arrived = std::move(arrived),
                reached = std::move(reached), last](ChatClient& client) mutable {
            client.connectionArchiveChecked(checkAttempt, found, std::move(arrived), reached, last);
        });
    }

    // The app's message in a stanza from `from` (an account of our own server); none for chat
    // states, receipts and the like. The caller sets its time.
    std::shared_ptr<ChatMessage> readMessage(xmpp_stanza_t* stanza, const std::string& from, const std::string& id) {
        auto message = std::make_shared<ChatMessage>();
        message->messageId = id.empty() ? ChatMessage::makeId() : id;
        message->from = from;
        message->to = account;
        message->conversationChatter = from;
        message->deliveryState = ChatDeliveryState::Delivered;
        const std::string bodyText = stanzaText(ctx, xmpp_stanza_get_child_by_name(stanza, "body"));
        if (xmpp_stanza_t* payload = xmpp_stanza_get_child_by_name_and_ns(stanza, "payload", kPayloadNs)) {
            auto value = Json::read(stanzaText(ctx, payload));
            if (value && value->isDict()) {
                if (const auto* bodies = (*value)["bodies"].array())
                    for (const auto& b : *bodies)
                        if (auto body = ChatMessageBody::fromValue(b)) {
                            body->localPath.clear();  // never a path the peer chose
                            body->thumbnailLocalPath.clear();
                            body->attachmentState = body->thumbnailState = ChatAttachmentState::None;
                            message->messageBodies.push_back(std::move(*body));
                        }
                if ((*value)["ext"].isDict()) message->ext = (*value)["ext"];
            }
        }
        if (message->messageBodies.empty()) {
            if (bodyText.empty()) return nullptr;
            message->messageBodies.push_back(ChatClient::textBody(bodyText));
        }
        return message;
    }

    // --- Receiving ---------------------------------------------------------------------------
    static int onMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
        auto* w = static_cast<Worker*>(data);
        if (w->takeArchiveResult(stanza)) return 1;
        const char* type = xmpp_stanza_get_type(stanza);
        const std::string id = xmpp_stanza_get_id(stanza) ? xmpp_stanza_get_id(stanza) : "";
        if (type && std::string(type) == "error") {
            w->acknowledge(id, ChatError{ChatError::kServer, "the server refused the message: " + errorCondition(stanza)});
            return 1;
        }
        std::string domain;
        const std::string from = localPart(xmpp_stanza_get_from(stanza), &domain);
        // Only accounts of our own server may talk to us.
        if (from.empty() || domain != w->options.domain) return 1;
        auto message = w->readMessage(stanza, from, id);
        if (!message) return 1;  // chat states, receipts and the like
        std::optional<std::int64_t> sentAt;
        bool delayed = false;
        if (xmpp_stanza_t* delay = xmpp_stanza_get_child_by_name_and_ns(stanza, "delay", kDelayNs)) {
            const char* stamp = xmpp_stanza_get_attribute(delay, "stamp");
            sentAt = stamp ? parseStamp(stamp) : std::nullopt;
            delayed = true;
        }
        message->timestamp = sentAt.value_or(0);  // 0: the client stamps it as it arrives
        if (delayed && w->offlineSyncing) {
            message->isOffline = true;
            w->offline.push_back(std::move(message));
            return 1;
        }
        w->toMain([message = std::move(message)](ChatClient& client) mutable {
            client.connectionReceived(std::move(message));
        });
        return 1;
    }

    std::weak_ptr<Worker> self;
};

ChatClient::Connection::Connection(ChatClientOptions options, std::weak_ptr<ChatClient> owner)
    : worker_(std::make_shared<Worker>()) {
    worker_->options = std::move(options);
    worker_->owner = std::move(owner);
    worker_->self = worker_;
    // The library (and OpenSSL under it) is set up here, before the worker starts, not on the
    // worker: a process that ends while a fresh worker is still setting it up would tear OpenSSL
    // down under it.
    std::call_once(libraryOnce, [] { xmpp_initialize(); });
    running();
}

bool ChatClient::Connection::running() {
    if (thread_.joinable()) return true;
    // A system out of threads leaves the chat without a connection, not the app ended: each
    // registration and log-in tries again and answers a network error meanwhile.
    try {
        thread_ = std::thread([worker = worker_] { worker->run(); });
        return true;
    } catch (const std::system_error& error) {
        Log::write(std::string("消息连接的线程无法启动: ") + error.what());
        return false;
    }
}

ChatClient::Connection::~Connection() {
    // An upload under way would hold the pool (and so the end of the app) until its time-out; its
    // message was never sent, so its row opens as failed, to be sent again.
    worker_->transfers.cut();
    worker_->stop();
    if (thread_.joinable()) thread_.join();
}

void ChatClient::Connection::registerAccount(const std::string& account, const std::string& password,
                                             std::function<void(const std::optional<ChatError>&)> onMain) {
    if (!running()) {
        MainQueue::async([onMain] { onMain(ChatError{ChatError::kNetwork, kNoThread}); });
        return;
    }
    worker_->post([account, password, onMain = std::move(onMain)](Worker& w) mutable {
        w.startRegistration(account, password, std::move(onMain));
    });
}

void ChatClient::Connection::login(const std::string& account, const std::string& password, std::uint64_t attempt) {
    if (!running()) {
        worker_->toMain([attempt](ChatClient& client) {
            client.connectionLoginFailed(attempt, {ChatError::kNetwork, kNoThread});
        });
        return;
    }
    worker_->post([account, password, attempt](Worker& w) { w.startLogin(account, password, attempt); });
}

void ChatClient::Connection::logoff() {
    if (!thread_.joinable()) return;  // no session to drop
    worker_->post([](Worker& w) { w.dropSession(); });
}

void ChatClient::Connection::checkArchive(std::optional<ChatStore::ArchivePoint> from,
                                          std::uint64_t attempt) {
    if (!thread_.joinable()) return worker_->answerArchiveCheck(attempt, {}, {}, std::nullopt);
    worker_->post([from = std::move(from), attempt](Worker& w) mutable {
        w.startArchiveCheck(std::move(from), attempt);
    });
}

void ChatClient::Connection::send(ChatOutgoing message) {
    if (!thread_.joinable())
        return worker_->failSend(message.messageId, {ChatError::kNotLoggedIn, "not logged in"});
    worker_->post([message = std::move(message)](Worker& w) mutable { w.send(std::move(message)); });
}

}  // namespace kit
