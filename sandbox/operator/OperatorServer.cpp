#include "sandbox/operator/OperatorServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <httplib.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "kit/foundation/Files.h"
#include "sandbox/operator/AdminCommands.h"
#include "sandbox/operator/BoundedJson.h"
#include "sandbox/operator/FormDecoder.h"
#include "sandbox/operator/RequestVerifier.h"
#include "sandbox/operator/WeChatPayService.h"
#include "sandbox/operator/WebPages.h"

namespace sandbox {
namespace {

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// httplib does not hand a handler its socket, so a scripted drop finds the connection by its
// two ports among our own descriptors and shuts it down; httplib still owns and closes the
// descriptor, and the client sees the connection end without a byte of answer.
bool dropConnection(const httplib::Request& request) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    bool dropped = false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        if (portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
            dropped = true;
            break;
        }
    }
    ::closedir(dir);
    return dropped;
}

void respond(httplib::Response& response, const Reply& reply) {
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

// 32 random bytes in hex; a new one for every server.
std::string newAdminToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness for the admin token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// The names this server answers to: it listens on 127.0.0.1 only, so a Host or Origin naming
// another address or another port comes from a page that reached the port under a name of its
// own. Without a port, HTTP means port 80.
bool isOwnHost(const std::string& host, int port) {
    const auto colon = host.rfind(':');
    const std::string name = host.substr(0, colon);
    const std::string named = colon == std::string::npos ? "80" : host.substr(colon + 1);
    return named == std::to_string(port) && (name == "127.0.0.1" || name == "localhost");
}

std::string pathOf(const httplib::Request& request) {
    std::string path = request.path;
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    return path;
}

}  // namespace

OperatorServer::OperatorServer(OperatorOptions options)
    : options_(std::move(options)), registry_(CallRegistry::standard()), adminToken_(newAdminToken()) {
    log_.setEcho(options_.echoLog);
}

std::string OperatorServer::adminTokenPath(const std::string& statePath) {
    const auto folder = std::filesystem::path(statePath).parent_path();
    return (folder.empty() ? std::filesystem::path(kAdminTokenFileName) : folder / kAdminTokenFileName)
        .string();
}

OperatorServer::~OperatorServer() {
    stop();
}

std::string OperatorServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string OperatorServer::baseUrl() const {
    return "http://" + host() + "/";
}

bool OperatorServer::start(std::string* error) {
    if (started_) return true;
    if (!options_.statePath.empty()) {
        std::string reason;
        auto loaded = OperatorModel::load(options_.statePath, &reason);
        if (!loaded) {
            if (error) *error = reason;
            return false;
        }
        std::lock_guard lock(modelMutex_);
        model_ = std::move(*loaded);
    }
    server_ = std::make_unique<httplib::Server>();
    // Held and delayed answers each keep a worker busy; leave room for the rest.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_payload_max_length(options_.maxBodyBytes);
    // One request per connection: an idle kept-alive connection would hold stop() for the whole
    // keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    // Bodies are read through a content reader: httplib's own reading caps form bodies at a
    // few kilobytes, far below a posted photo.
    const httplib::Server::Handler plain = [this](const httplib::Request& request,
                                                  httplib::Response& response) {
        handle(request, response, request.body);
    };
    const httplib::Server::HandlerWithContentReader withBody = [this](const httplib::Request& request,
                                                                      httplib::Response& response,
                                                                      const httplib::ContentReader& reader) {
        std::string body;
        const std::size_t limit = options_.maxBodyBytes;
        const bool complete = reader([&body, limit](const char* data, std::size_t length) {
            if (body.size() + length > limit) return false;
            body.append(data, length);
            return true;
        });
        if (!complete) {
            respond(response, Reply::refusal("请求内容过大", 413));
            return;
        }
        handle(request, response, body);
    };
    server_->Get(".*", plain);
    server_->Options(".*", plain);
    server_->Post(".*", withBody);
    server_->Put(".*", withBody);
    server_->Patch(".*", withBody);
    server_->Delete(".*", withBody);

    // The system's httplib was built with its own listen queue of 5, whatever this build defines;
    // a burst of connections beyond it is reset. Linux takes a second listen() on a listening
    // socket as its new queue length, so the socket is caught as it is made and listened on again.
    // httplib's own options would share the port with any other listener that asks (SO_REUSEPORT),
    // so that a second sandbox on a taken port would start and take half of its connections;
    // SO_REUSEADDR alone still lets a restarted sandbox have its port back at once.
    int listener = -1;
    server_->set_socket_options([&listener](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = socket;
    });
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    server_->set_socket_options([](int) {});  // the capture above ends with this function
    if (port_ > 0 && ::listen(listener, CPPHTTPLIB_LISTEN_BACKLOG) != 0) port_ = -1;
    if (port_ <= 0) {
        if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        server_.reset();
        port_ = -1;
        return false;
    }
    if (!options_.statePath.empty()) {
        if (auto written = kit::Files::writePrivate(adminTokenPath(options_.statePath), adminToken_);
            !written) {
            if (error) *error = "cannot write the admin token: " + written.error();
            server_.reset();
            port_ = -1;
            return false;
        }
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that runs; wait the few instants until it does.
    while (!server_->is_running()) std::this_thread::yield();
    started_ = true;
    return true;
}

void OperatorServer::stop() {
    if (!started_) return;
    started_ = false;
    script_.shutdown();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

nlohmann::json OperatorServer::admin(const std::vector<std::string>& words) {
    std::lock_guard lock(modelMutex_);
    nlohmann::json answer = AdminCommands::run(words, model_, log_);
    saveState();
    return answer;
}

void OperatorServer::saveState() {
    if (options_.statePath.empty()) return;
    std::string error;
    if (!model_.save(options_.statePath, &error)) log_.write("state not saved: " + error);
}

std::string OperatorServer::adminRefusal(const httplib::Request& request) const {
    if (!isOwnHost(request.get_header_value("Host"), port_))
        return "the back office answers on loopback only";
    if (request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        const std::string own = origin.rfind("http://", 0) == 0 ? origin.substr(7) : std::string();
        if (own.empty() || !isOwnHost(own, port_)) return "requests from other sites are refused";
    }
    if (!SandboxCrypto::constantTimeEquals(request.get_header_value(kAdminTokenHeader), adminToken_))
        return std::string("the back office needs this run's token in ") + kAdminTokenHeader;
    return {};
}

void OperatorServer::handleAdmin(const std::string& path, const httplib::Request& request,
                                 httplib::Response& response, const std::string& body) {
    // Two names for one request: whichever the check read, a proxy or the peer may go by the
    // other (RFC 9112 answers it with 400).
    if (request.get_header_value_count("Host") > 1) {
        respond(response, Reply::json({{"ok", false}, {"error", "a request names one Host"}}, 400));
        return;
    }
    if (const std::string refusal = adminRefusal(request); !refusal.empty()) {
        respond(response, Reply::json({{"ok", false}, {"error", refusal}}, 403));
        return;
    }
    if (path == "admin/state" && request.method == "GET") {
        std::lock_guard lock(modelMutex_);
        respond(response, Reply::json(model_.toJson()));
        return;
    }
    if (path == "admin/command" && request.method == "POST") {
        // A list of words: one level of nesting is all it needs.
        const auto words = parseBoundedJson(body, 1);
        std::vector<std::string> list;
        bool wellFormed = words && words->is_array();
        for (const auto& word : wellFormed ? *words : nlohmann::json::array()) {
            if (!word.is_string()) wellFormed = false;
            if (wellFormed) list.push_back(word.get<std::string>());
        }
        if (!wellFormed) {
            respond(response,
                    Reply::json({{"ok", false}, {"error", "body must be a JSON array of words"}}, 400));
            return;
        }
        respond(response, Reply::json(admin(list)));
        return;
    }
    respond(response, Reply::json({{"ok", false}, {"error", "unknown admin request"}}, 404));
}

void OperatorServer::handle(const httplib::Request& request, httplib::Response& response,
                            const std::string& body) {
    const std::string path = pathOf(request);
    if (path.rfind("admin/", 0) == 0) {
        handleAdmin(path, request, response, body);
        return;
    }
    ReceivedRequest received;
    received.method = request.method;
    received.path = path;
    received.body = body;
    const CallRegistry::Entry* entry = registry_.find(path);
    if (entry) {
        const bool methodAllowed =
            request.method == "POST" || (request.method == "GET" && entry->spec.allowsGet());
        if (!methodAllowed) {
            received.verdict = Verdict::MalformedForm;
            received.reason = "method " + request.method + " not allowed";
        } else {
            FormDecoder::Result form = FormDecoder::decode(body);
            if (!form.ok) {
                received.verdict = Verdict::MalformedForm;
                received.reason = form.error;
            } else {
                received.fields = std::move(form.fields);
                entry = registry_.select(path, received.fields);
                RequestVerifier::Outcome outcome =
                    RequestVerifier(options_.config).verify(entry->spec, received.fields);
                received.verdict = outcome.verdict;
                received.reason = std::move(outcome.reason);
                received.values = std::move(outcome.plain);
            }
        }
    } else if (path.rfind("Appapi/", 0) == 0) {
        received.verdict = Verdict::MalformedForm;
        received.reason = "unknown call";
    } else {
        received.verdict = Verdict::Unsigned;  // a page: nothing to check
    }

    if (auto scripted = script_.take(path)) {
        received.scripted = true;
        const auto arrival = script_.record(received);
        if (!script_.waitFor(path, *scripted, arrival) || scripted->drop) {
            dropConnection(request);
            response.status = 500;  // never reaches the client: its connection is gone
            return;
        }
        respond(response, Reply{scripted->status, scripted->contentType, scripted->body});
        return;
    }
    script_.record(received);
    if (options_.unscripted == Unscripted::Refuse) {
        respond(response, Reply::refusal("no scripted reply for " + path, 503));
        return;
    }
    respond(response, answerFromDemo(received, entry, request.method));
}

Reply OperatorServer::answerFromDemo(const ReceivedRequest& received, const CallRegistry::Entry* entry,
                                     const std::string& method) {
    if (!entry) {
        if (received.path.rfind("Appapi/", 0) == 0)
            return Reply::refusal("unknown call " + received.path, 404);
        {
            std::lock_guard lock(modelMutex_);
            if (auto reply = WeChatPayService::serve(received.path, method, received.body, model_,
                                                     options_.config, log_)) {
                saveState();
                return *reply;
            }
        }
        if (method != "GET") return Reply::html("<p>method not allowed</p>", 405);
        std::lock_guard lock(modelMutex_);
        auto page = WebPages::serve(received.path, model_, log_, options_.config.customerServiceTel);
        if (page) saveState();
        return page ? *page : Reply::html("<p>not found</p>", 404);
    }
    if (method != "POST" && !(method == "GET" && entry->spec.allowsGet())) {
        return Reply::refusal("method " + method + " not allowed", 405);
    }
    if (isProtocolFault(received.verdict)) return Reply::refusal("请求参数错误: " + received.reason, 400);
    switch (received.verdict) {
        case Verdict::WrongVerifyString:
            return Reply::refusal("verifyString错误");
        case Verdict::Undecryptable:
            return Reply::refusal("参数解密失败");
        case Verdict::WrongSignature:
            return Reply::refusal("签名错误");
        default:
            break;
    }
    const double unixTime =
        options_.unixClock
            ? options_.unixClock()
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(modelMutex_);
    CallContext context{options_.config, model_, log_, received.values, baseUrl(), unixTime};
    Reply reply = entry->handler(context);
    saveState();
    return reply;
}

}  // namespace sandbox
