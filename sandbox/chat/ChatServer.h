#pragma once

#include <sys/types.h>

#include <string>


namespace sandbox {

// The sandbox chat server: a Prosody process on loopback for one run, with its own data folder,
// free ports, in-band registration, offline storage, a message archive and HTTP file share.
// Tests and scripts/run (through ovidra-chat) start it through this one class.
struct ChatServerOptions {
    std::string dataFolder;            // empty: a fresh folder under $TMPDIR, removed on stop()
    std::string domain = "localhost";
    std::string logLevel = "info";
    long uploadLimitBytes = 10 * 1024 * 1024;
};

class ChatServer {
public:
    explicit ChatServer(ChatServerOptions options = {});
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    // Writes the configuration, starts Prosody and waits until both ports answer. A start after
    // stop() keeps the data folder (accounts, offline messages) and, when free, its ports.
    bool start(std::string* error = nullptr);
    // Stops Prosody (SIGTERM, then SIGKILL) and waits for it. Safe to call twice. The folder it
    // made goes with the object.
    void stop();
    bool isRunning() const { return pid_ > 0; }

    const std::string& host() const { return host_; }   // "127.0.0.1"
    int c2sPort() const { return c2sPort_; }
    int httpPort() const { return httpPort_; }
    const std::string& domain() const { return options_.domain; }
    std::string uploadService() const { return "upload." + options_.domain; }
    const std::string& dataFolder() const { return dataFolder_; }

    // Points the app's configuration (kit::Config::shared()) at this server.
    void configureApp() const;

private:
    bool startOnce(bool freshPorts, std::string* error);

    ChatServerOptions options_;
    std::string host_ = "127.0.0.1";
    std::string dataFolder_;
    bool ownsFolder_ = false;
    int c2sPort_ = 0;
    int httpPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace sandbox
