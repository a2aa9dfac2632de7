#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Result.h"
#include "kit/services/chat/ChatMessage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kit {

// The messaging client's local message store: one SQLite database per account, in WAL mode. Main
// loop only. Every commit survives a killed app. Every commit also reaches the disk (fsync) before
// it returns, except a row still on its way (sending or pending): such a row opens as failed after
// any stop, and the commit that records its acknowledgement flushes it with everything before it.
// The database, its -wal and -shm companions and its folder are private (0600, 0700).
class ChatStore {
public:
    // The store of the database at `path` (made, with its folder, when missing), or why it cannot
    // be opened or made. A file that is damaged or not a store of ours is kept aside as
    // "<path>.damaged-<time>" (with its -wal) and a fresh store takes its place.
    static Result<std::unique_ptr<ChatStore>> open(const std::string& path);
    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    // Inserts or replaces the message with the same id. A message on its way (sending, pending)
    // joins the open batch of such rows, which commitSending() commits (kill-safe), as does any
    // other write: the client commits a turn's sends once, before it hands them to the server.
    bool save(const ChatMessage& message);
    bool commitSending();
    // Many at once, in one transaction (an offline batch): all are stored or none.
    bool save(const std::vector<std::shared_ptr<ChatMessage>>& messages);
    bool updateDeliveryState(const std::string& messageId, ChatDeliveryState state);
    // A change of state; a failure is `unsure` when the server may have taken the message (the
    // connection went before its answer came).
    struct StateChange {
        std::string messageId;
        ChatDeliveryState state;
        bool unsure = false;
    };
    // A page of state changes in one durable commit: all are stored or none.
    bool updateDeliveryStates(const std::vector<StateChange>& changes);
    bool updateExt(const std::string& messageId, const Value& ext);
    bool updateBodies(const ChatMessage& message);
    bool markAllRead(const std::string& chatter);
    bool remove(const std::string& messageId);
    bool removeAll(const std::string& chatter);

    // Up to `count` messages of the conversation older than `beforeMilliseconds`, oldest first.
    std::vector<std::shared_ptr<ChatMessage>> messagesBefore(const std::string& chatter,
                                                             std::int64_t beforeMilliseconds, int count) const;
    std::shared_ptr<ChatMessage> message(const std::string& messageId) const;
    bool contains(const std::string& messageId) const;
    // Our own failed messages that the server may have taken after all (cut short by a killed app
    // or a lost connection), sent at or after `sinceMilliseconds`, oldest first.
    std::vector<std::shared_ptr<ChatMessage>> unsureFailures(const std::string& sender,
                                                             std::int64_t sinceMilliseconds) const;
    std::shared_ptr<ChatMessage> latest(const std::string& chatter) const;
    int unreadCount(const std::string& chatter) const;
    // Peers with at least one message, the most recent conversation first.
    std::vector<std::string> chatters() const;
    int count(const std::string& chatter) const;

    const std::string& path() const { return path_; }

private:
    enum class Sync { KillSafe, Durable };
    // The statements the store runs, prepared once each on first use.
    enum Query : int {
        kUpsert, kSetState, kSetExt, kSetBodies, kMarkRead, kRemove, kRemoveAll, kPage, kById, kContains,
        kLatest, kUnread, kCount, kChatters, kUnsure, kSyncFull, kSyncNormal, kBegin, kCommit, kRollback,
        kQueryCount
    };

    ChatStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // Opens the file as it is; `damaged` tells a file that can never open as a store from a
    // failure that may pass (a full disk, a lock).
    static Result<std::unique_ptr<ChatStore>> openFile(const std::string& path, bool& damaged);
    // Moves the file and its journal aside as "<path>.damaged-<time>"; the name it got.
    static Result<std::string> setAside(const std::string& path);
    bool prepareSchema();
    bool setVersion();
    bool exec(const char* sql);
    void noteFailure();
    sqlite3_stmt* prepared(Query query) const;
    bool run(Query query) const;
    bool saveRow(const ChatMessage& message);
    // Runs `work` in one transaction, committed with `sync`; rolled back when it fails.
    template <class F>
    bool transaction(Sync sync, F&& work);

    sqlite3* db_;
    std::string path_;
    bool sendingOpen_ = false;
    int failure_ = 0;  // the last failed statement's code and words
    std::string failureText_;
    mutable sqlite3_stmt* statements_[kQueryCount] = {};
};

}  // namespace kit
