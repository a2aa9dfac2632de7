#include "sandbox/chat/ChatServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "kit/foundation/Config.h"
#include "kit/foundation/Files.h"
#include "sandbox/chat/ChatCertificates.h"

#ifndef OVIDRA_SANDBOX_DIR
#error "OVIDRA_SANDBOX_DIR must name the sandbox source folder"
#endif

namespace fs = std::filesystem;

namespace sandbox {
namespace {

void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// A port nobody holds right now. Prosody binds it a moment later; a start that loses the race is
// retried with new ports.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool portFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as Prosody binds it
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Who listens on a loopback port: nobody yet, the process we started, or another program (a
// second sandbox that started on the same kept ports in the same instant). A connection alone
// cannot tell the last two apart.
enum class Listener { None, Ours, Theirs, Unknown };

// The socket inodes listening on `port` at an address that takes connections to 127.0.0.1; nothing
// when the kernel's tables cannot be read.
std::optional<std::vector<std::string>> loopbackListeners(int port) {
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    std::vector<std::string> inodes;
    bool read = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        if (!in) continue;
        read = true;
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                  timeout >> inode))
                continue;
            const auto colon = local.find(':');
            if (state != "0A" || colon == std::string::npos || local.substr(colon + 1) != portHex) continue;
            const std::string address = local.substr(0, colon);
            if (address == "0100007F" || address == "00000000" || address == std::string(32, '0') ||
                address == "0000000000000000FFFF00000100007F")
                inodes.push_back(inode);
        }
    }
    if (!read) return std::nullopt;
    return inodes;
}

Listener listenerOn(int port, pid_t pid) {
    const auto inodes = loopbackListeners(port);
    if (!inodes) return Listener::Unknown;
    if (inodes->empty()) return Listener::None;
    std::error_code ec;
    fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) return Listener::Unknown;  // a system that hides processes' files cannot tell
    // The process may end while its files are read: no step here throws.
    for (; !ec && fds != fs::directory_iterator(); fds.increment(ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(fds->path(), linkError).string();
        for (const auto& inode : *inodes)
            if (target == "socket:[" + inode + "]") return Listener::Ours;
    }
    if (ec) return Listener::Unknown;
    return Listener::Theirs;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A folder name goes into the configuration's quoted Lua strings: one of its own quotes or
// backslashes must not end or change the string.
std::string luaEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

ChatServer::ChatServer(ChatServerOptions options) : options_(std::move(options)) {}

ChatServer::~ChatServer() {
    stop();
    if (ownsFolder_ && !dataFolder_.empty()) {
        std::error_code ignored;
        fs::remove_all(dataFolder_, ignored);
    }
}

bool ChatServer::start(std::string* error) {
    if (isRunning()) return true;
    if (options_.domain.empty() || options_.domain.find_first_of("\"\\\n@/ ") != std::string::npos) {
        fail(error, "chat server: unusable domain \"" + options_.domain + "\"");
        return false;
    }
    if (!dataFolder_.empty()) {
        // A restart keeps the accounts and stored messages of the first start.
    } else if (options_.dataFolder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "ovidra-chat.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            fail(error, "chat server: cannot make a data folder");
            return false;
        }
        dataFolder_ = pattern;
        ownsFolder_ = true;
    } else {
        dataFolder_ = fs::absolute(options_.dataFolder).string();
        if (auto made = kit::Files::makePrivateFolders(dataFolder_); !made) {
            fail(error, "chat server: cannot make " + dataFolder_ + ": " + made.error());
            return false;
        }
    }
    if (options_.tls == ChatServerOptions::Tls::Required &&
        !ChatCertificates::ensure(
            (fs::path(dataFolder_) / "certs").string(),
            options_.certificateName.empty() ? options_.domain : options_.certificateName, error))
        return false;
    std::string reason;
    // A restart asks for its old ports first (those of this object, else those the folder kept), so
    // clients find it where it was.
    if ((c2sPort_ != 0 || keptPortsFree()) && startOnce(false, &reason)) {
        keepPorts();
        return true;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(true, &reason)) {
            keepPorts();
            return true;
        }
    }
    fail(error, reason);
    return false;
}

std::string ChatServer::caFile() const {
    if (options_.tls != ChatServerOptions::Tls::Required || dataFolder_.empty()) return {};
    return ChatCertificates::caFile((fs::path(dataFolder_) / "certs").string());
}

// The ports of the folder's last run, when both are still free.
bool ChatServer::keptPortsFree() {
    std::ifstream in(fs::path(dataFolder_) / "ports");
    int c2s = 0, http = 0;
    if (!(in >> c2s >> http) || c2s <= 0 || c2s > 65535 || http <= 0 || http > 65535 || c2s == http) return false;
    if (!portFree(c2s) || !portFree(http)) return false;
    c2sPort_ = c2s;
    httpPort_ = http;
    return true;
}

void ChatServer::refuseLogIns(const std::optional<std::string>& condition) const {
    const auto knob = fs::path(dataFolder_) / "refuse-logins";
    std::error_code ignored;
    if (!condition)
        fs::remove(knob, ignored);
    else
        (void)kit::Files::writePrivate(knob.string(), *condition + "\n");
}

void ChatServer::keepPorts() const {
    (void)kit::Files::writePrivate((fs::path(dataFolder_) / "ports").string(),
                                   std::to_string(c2sPort_) + " " + std::to_string(httpPort_) + "\n");
}

bool ChatServer::startOnce(bool freshPorts, std::string* error) {
    if (freshPorts) {
        c2sPort_ = freeLoopbackPort();
        httpPort_ = freeLoopbackPort();
    }
    if (c2sPort_ == 0 || httpPort_ == 0 || c2sPort_ == httpPort_) {
        fail(error, "chat server: no free loopback port");
        return false;
    }
    std::string config = readFile(fs::path(OVIDRA_SANDBOX_DIR) / "chat" / "prosody.cfg.lua.in");
    if (config.empty()) {
        fail(error, "chat server: the configuration template is missing");
        return false;
    }
    replaceAll(config, "@DATA@", luaEscaped(dataFolder_));
    replaceAll(config, "@PLUGINS@", luaEscaped((fs::path(OVIDRA_SANDBOX_DIR) / "chat").string()));
    replaceAll(config, "@C2S_PORT@", std::to_string(c2sPort_));
    replaceAll(config, "@HTTP_PORT@", std::to_string(httpPort_));
    replaceAll(config, "@DOMAIN@", options_.domain);
    replaceAll(config, "@LOG_LEVEL@", options_.logLevel);
    replaceAll(config, "@UPLOAD_LIMIT@", std::to_string(options_.uploadLimitBytes));
    const bool tls = options_.tls == ChatServerOptions::Tls::Required;
    const std::string certs = (fs::path(dataFolder_) / "certs").string();
    replaceAll(config, "@NO_TLS@", tls ? "" : "\"tls\"; ");
    replaceAll(config, "@REQUIRE_ENCRYPTION@", tls ? "true" : "false");
    replaceAll(config, "@SSL@",
               tls ? "{ certificate = \"" + luaEscaped(ChatCertificates::certificateFile(certs)) + "\"; key = \"" +
                         luaEscaped(ChatCertificates::keyFile(certs)) + "\"; }"
                   : std::string("nil"));
    const bool throttled = options_.registration == ChatServerOptions::Registration::Throttled;
    // Loopback is on Prosody's allow-list by default, which would leave the sandbox unthrottled.
    replaceAll(config, "@REGISTRATION_ALLOWLIST@", throttled ? "{ }" : "{ \"127.0.0.1\", \"::1\" }");
    replaceAll(config, "@REGISTRATION_WINDOW@",
               std::to_string(std::max(1, options_.registrationWindowSeconds)));
    const fs::path configPath = fs::path(dataFolder_) / "prosody.cfg.lua";
    if (auto written = kit::Files::writePrivate(configPath.string(), config); !written) {
        fail(error, "chat server: cannot write " + configPath.string() + ": " + written.error());
        return false;
    }
    // Prosody opens its log before it reads its umask: a log an older run left readable by all
    // becomes the owner's, and the umask below makes a new one so.
    const std::string logPath = (fs::path(dataFolder_) / "prosody.log").string();
    (void)kit::Files::keepPrivate(logPath);
    const std::string configArg = configPath.string();
    const std::string consolePath = (fs::path(dataFolder_) / "prosody.console").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail(error, "chat server: fork failed");
        return false;
    }
    if (pid == 0) {
        // The server goes when the process that started it goes, even after a crash.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::umask(077);
        const int out = kit::Files::openPrivate(consolePath);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execlp("prosody", "prosody", "-F", "--config", configArg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            fail(error,
                 "chat server: prosody ended at start-up:\n" + readFile(consolePath) + readFile(logPath));
            return false;
        }
        const Listener c2s = listenerOn(c2sPort_, pid_), http = listenerOn(httpPort_, pid_);
        if (c2s == Listener::Theirs || http == Listener::Theirs) {
            // Another program took a port between our look and Prosody's bind: Prosody stays up
            // without it, and the ports are the other's. The caller tries fresh ones.
            stop();
            fail(error, "chat server: another program took port " +
                            std::to_string(c2s == Listener::Theirs ? c2sPort_ : httpPort_));
            return false;
        }
        if (c2s == Listener::Ours && http == Listener::Ours) return true;
        // Where the system does not tell who listens, an answer on both ports is the best sign there is.
        if ((c2s == Listener::Unknown || http == Listener::Unknown) && answers(c2sPort_) && answers(httpPort_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    fail(error, "chat server: prosody did not open its ports");
    return false;
}

void ChatServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
}

void ChatServer::configureApp() const {
    auto& config = kit::Config::shared();
    config.set("messagingHost", kit::Value(host_));
    config.set("messagingPort", kit::Value(static_cast<long long>(c2sPort_)));
    config.set("messagingDomain", kit::Value(options_.domain));
    config.set("messagingUploadService", kit::Value(uploadService()));
    config.set("messagingTlsCaFile", kit::Value(caFile()));
}

}  // namespace sandbox
