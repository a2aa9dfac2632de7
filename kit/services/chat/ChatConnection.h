#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/services/chat/ChatClient.h"

namespace kit {

// A message on its way out, as the connection thread needs it: the files to upload first (their
// download addresses go into the payload's bodies), then the stanza.
struct ChatOutgoing {
    struct Upload {
        std::string localPath;
        std::string contentType;
        std::size_t bodyIndex = 0;
        std::string field;  // "url" or "thumb"
    };
    std::string messageId;
    std::string to;        // account name
    std::string bodyText;  // the plain <body> for clients that do not read the payload
    Value payload;         // {"bodies": [...], "ext": {...}, "ts": ms}
    std::vector<Upload> uploads;
};

// The XMPP side of the client: a libstrophe context served by a thread of its own. The main loop
// hands it work through a locked mailbox; it answers through MainQueue. Nothing of it is touched
// from the main loop except the calls below.
class ChatClient::Connection {
public:
    Connection(ChatClientOptions options, std::weak_ptr<ChatClient> owner);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void registerAccount(const std::string& account, const std::string& password,
                         std::function<void(const std::optional<ChatError>&)> onMain);
    void login(const std::string& account, const std::string& password, std::uint64_t attempt);
    void logoff();
    void send(ChatOutgoing message);
    // Reads the server's message archive on from `from` (all of it when none): the ids of our own
    // messages, and the messages to us (none when `from` is none). Answers
    // ChatClient::connectionArchiveChecked for each page read, with the last entry it reached, and
    // at the end with where the read ended (none when it did not reach the end: no archive on the
    // server, or the session ended first).
    void checkArchive(std::optional<ChatStore::ArchivePoint> from, std::uint64_t attempt);

    struct Worker;

private:
    // Whether the connection's thread runs, starting it when it does not yet.
    bool running();

    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace kit
