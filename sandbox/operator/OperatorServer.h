#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/OperatorConfig.h"
#include "sandbox/operator/OperatorLog.h"
#include "sandbox/operator/OperatorModel.h"
#include "sandbox/operator/OperatorScript.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

// What answers a request for which the script holds no reply.
enum class Unscripted {
    Demo,    // the stateful demo operator
    Refuse,  // HTTP 503 with a refusal envelope, so a test notices a call it did not expect
};

struct OperatorOptions {
    OperatorConfig config;
    int port = 0;           // 0: any free port (read it back with port())
    std::string statePath;  // empty: the demo operator lives in memory only
    Unscripted unscripted = Unscripted::Demo;
    bool echoLog = false;  // also print the operator's log on stdout
    std::size_t maxBodyBytes = 1 << 20;
    // Seconds since 1970 for "Appapi/Coin/getTime"; the system clock when empty.
    std::function<double()> unixClock;
};

// The stand-in operator web API server on 127.0.0.1. Every request is decoded strictly,
// checked against its call (field order, verifyString, identity cipher texts, MD5 sign),
// recorded in script(), and answered by the next scripted reply for its path or else by the
// demo operator (or refused, see Unscripted).
//
//   sandbox::OperatorServer server({.config = *sandbox::OperatorConfig::loadDefault()});
//   server.start();                       // port 0: any free port
//   server.script().queue("Appapi/SmsSendNew", sandbox::ScriptedReply::json(R"({"state":0})"));
//   ... the client posts to server.baseUrl() + "Appapi/SmsSendNew" ...
//   server.script().requestsFor("Appapi/SmsSendNew")[0].verdict == sandbox::Verdict::Valid
class OperatorServer {
public:
    explicit OperatorServer(OperatorOptions options);
    ~OperatorServer();
    OperatorServer(const OperatorServer&) = delete;
    OperatorServer& operator=(const OperatorServer&) = delete;

    // Loads the state file (if any), binds 127.0.0.1 and serves on its own threads. False, with
    // the reason in *error, when the state file is corrupt or the port is taken.
    bool start(std::string* error = nullptr);
    // Answers every held request (the client sees its connection close) and stops. Idempotent.
    void stop();

    int port() const { return port_; }
    std::string host() const;     // "127.0.0.1:PORT"
    std::string baseUrl() const;  // "http://127.0.0.1:PORT/", the web API base address

    OperatorScript& script() { return script_; }
    OperatorLog& log() { return log_; }
    const OperatorConfig& config() const { return options_.config; }
    // Later subsystems add their calls here before start().
    CallRegistry& registry() { return registry_; }

    // Runs `action` with the demo operator locked: tests seed or read its state through it.
    template <class Action>
    auto withModel(Action&& action) {
        std::lock_guard lock(modelMutex_);
        return action(model_);
    }
    // The admin commands of AdminCommands, as the admin endpoint runs them.
    nlohmann::json admin(const std::vector<std::string>& words);

    // The back office over HTTP (/admin/…) answers only a request on a loopback Host, with no
    // Origin but this server's own, carrying this run's token in kAdminTokenHeader: a page in a
    // local browser can reach the port but not the token. A server with a state file writes the
    // token beside it (adminTokenPath, 0600) for `ovidra-sandbox --admin` and the app's scripts.
    static constexpr const char* kAdminTokenHeader = "X-Admin-Token";
    static constexpr const char* kAdminTokenFileName = "sandbox-admin-token";
    const std::string& adminToken() const { return adminToken_; }
    // The token file of a server whose state file is `statePath`.
    static std::string adminTokenPath(const std::string& statePath);

private:
    void handle(const httplib::Request& request, httplib::Response& response, const std::string& body);
    void handleAdmin(const std::string& path, const httplib::Request& request, httplib::Response& response,
                     const std::string& body);
    Reply answerFromDemo(const ReceivedRequest& received, const CallRegistry::Entry* entry,
                         const std::string& method);
    void saveState();
    // Empty when the request may reach the back office, else why not.
    std::string adminRefusal(const httplib::Request& request) const;

    OperatorOptions options_;
    CallRegistry registry_;
    OperatorScript script_;
    OperatorLog log_;
    std::mutex modelMutex_;
    OperatorModel model_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    bool started_ = false;
    std::string adminToken_;
};

}  // namespace sandbox
