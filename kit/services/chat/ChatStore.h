#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Result.h"
#include "kit/services/chat/ChatMessage.h"

struct sqlite3;

namespace kit {

// The messaging client's local message store: one SQLite database per account, in WAL mode with
// full synchronisation, so a message the screen showed as sent survives a killed app. Main loop
// only. Messages that were still on their way when the app last stopped open as failed, so their
// resend control shows.
class ChatStore {
public:
    // The store of the database at `path` (made, with its folder, when missing), or why it cannot
    // be opened or made.
    static Result<std::unique_ptr<ChatStore>> open(const std::string& path);
    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    // Inserts or replaces the message with the same id.
    bool save(const ChatMessage& message);
    // Many at once, in one transaction (an offline batch): all are stored or none.
    bool save(const std::vector<std::shared_ptr<ChatMessage>>& messages);
    bool updateDeliveryState(const std::string& messageId, ChatDeliveryState state);
    bool updateExt(const std::string& messageId, const Value& ext);
    bool updateBodies(const ChatMessage& message);
    bool markAllRead(const std::string& chatter);
    bool remove(const std::string& messageId);
    bool removeAll(const std::string& chatter);

    // Up to `count` messages of the conversation older than `beforeMilliseconds`, oldest first.
    std::vector<std::shared_ptr<ChatMessage>> messagesBefore(const std::string& chatter,
                                                             std::int64_t beforeMilliseconds, int count) const;
    std::shared_ptr<ChatMessage> message(const std::string& messageId) const;
    std::shared_ptr<ChatMessage> latest(const std::string& chatter) const;
    int unreadCount(const std::string& chatter) const;
    // Peers with at least one message, the most recent conversation first.
    std::vector<std::string> chatters() const;
    int count(const std::string& chatter) const;

    const std::string& path() const { return path_; }

private:
    ChatStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    bool exec(const char* sql);

    sqlite3* db_;
    std::string path_;
};

}  // namespace kit
