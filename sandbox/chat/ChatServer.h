#pragma once

#include <sys/types.h>

#include <optional>
#include <string>


namespace sandbox {

// The sandbox chat server: a Prosody process on loopback with its own data folder, free ports,
// in-band registration, offline storage, a message archive and HTTP file share. Tests and
// scripts/run (through ovidra-chat) start it through this one class.
//
// A kept data folder is a returning server: the accounts, offline messages and uploads of the last
// run, its certificates, and the ports it had (taken again when they are free, so the app's
// configured port and the addresses of uploaded files stay right).
struct ChatServerOptions {
    std::string dataFolder;            // empty: a fresh folder under $TMPDIR, removed with the object
    std::string domain = "localhost";
    std::string logLevel = "info";
    long uploadLimitBytes = 10 * 1024 * 1024;
    // TLS (STARTTLS) with the folder's own authority, and required of every client. Off only for
    // tests that need a server speaking plain text.
    enum class Tls { Required, Off };
    Tls tls = Tls::Required;
    // The name the server certificate is made for; empty: the domain. Another name makes a server
    // whose certificate does not name it, for tests of a client that must refuse it.
    std::string certificateName;
    // In-band registration limited per address as a deployment limits it (a burst of ten, then one
    // a minute), loopback included. Tests that register many accounts turn it off.
    enum class Registration { Throttled, Unlimited };
    Registration registration = Registration::Throttled;
    // The time in which a throttled address earns its ten registrations back (as deployed: ten
    // minutes, one a minute). A test that must see the limit hold however slowly it runs sets it
    // longer than it can take.
    int registrationWindowSeconds = 600;
};

class ChatServer {
public:
    explicit ChatServer(ChatServerOptions options = {});
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    // Writes the configuration, starts Prosody and waits until it listens on both ports itself. A
    // start after stop() keeps the data folder (accounts, offline messages) and, when free, its
    // ports. Prosody is ended when the thread that started it ends (so also when the process
    // crashes): start it from a thread that outlives the server.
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
    // The certificate authority clients trust for this server (in the data folder); empty without
    // TLS or before the first start.
    std::string caFile() const;

    // Points the app's configuration (kit::Config::shared()) at this server.
    void configureApp() const;
    // From now on every log-in is refused with this SASL condition ("temporary-auth-failure",
    // "account-disabled", ...) before its password is looked at; none takes log-ins again.
    void refuseLogIns(const std::optional<std::string>& condition) const;

private:
    bool startOnce(bool freshPorts, std::string* error);
    bool keptPortsFree();
    void keepPorts() const;

    ChatServerOptions options_;
    std::string host_ = "127.0.0.1";
    std::string dataFolder_;
    bool ownsFolder_ = false;
    int c2sPort_ = 0;
    int httpPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace sandbox
