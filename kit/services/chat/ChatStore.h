#pragma once

#include <cstdint>
#include <functional>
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
    // be opened or made. A file that is damaged (SQLite's integrity check of every page and index)
    // or not a store of ours is kept aside as "<path>.damaged-<time>" (with its -wal) and a fresh
    // store takes its place, with every message, removal and archive point that still reads from
    // the damaged one (the log says how many messages). So is a store whose damage shows while it
    // is open: a write that meets it, or files changed since the store's own last write (nothing
    // else writes them); the write is then made on the fresh store. Every failed write is logged.
    // A file set aside stays marked ("<path>.carry-<time>") until what reads of it is committed
    // to a fresh store that reads back whole: a stop or a second damage midway leaves it marked,
    // and the next open or renewal carries it again (a message once, what was removed not again).
    static Result<std::unique_ptr<ChatStore>> open(const std::string& path);
    // As open(), but the check of every page and index runs after the open, on a worker thread
    // with a connection of its own, so that a large store holds up neither the app's start nor
    // its first frame. Should it find damage, the store is set aside then (main loop), as when a
    // write meets damage; until then its reads are what the file gives. With no worker to be had
    // the check runs at the open.
    enum class Check { AtOpen, Later };
    static Result<std::unique_ptr<ChatStore>> open(const std::string& path, Check check);
    // Whether a check asked for Later has not come back yet.
    bool checking() const { return checking_ != nullptr; }
    struct LaterCheck;  // a check under way
    // SQLite's integrity check of every page and index on `db`: its first line ("ok", or the first
    // damage found), nothing when the check could not run. The open's check and the later one.
    static std::optional<std::string> integrityVerdict(sqlite3* db);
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
    // What the user removes is remembered by id, so that the server's archive cannot bring it back.
    bool remove(const std::string& messageId);
    bool removeAll(const std::string& chatter);
    // The newest removal remembered (0: none); removals up to one can be forgotten once the
    // archive has been read past the moment it was taken (setArchivePoint).
    std::int64_t lastRemoval() const;

    // Up to `count` messages of the conversation older than `beforeMilliseconds`, oldest first.
    std::vector<std::shared_ptr<ChatMessage>> messagesBefore(const std::string& chatter,
                                                             std::int64_t beforeMilliseconds, int count) const;
    std::shared_ptr<ChatMessage> message(const std::string& messageId) const;
    bool contains(const std::string& messageId) const;
    // Whether the message is stored or was removed by the user: either way it is not taken again.
    bool knows(const std::string& messageId) const;
    // Our own failed messages that the server may have taken after all (cut short by a killed app
    // or a lost connection), oldest first.
    std::vector<std::shared_ptr<ChatMessage>> unsureFailures(const std::string& sender) const;

    // How far the server's archive has been read, in the server's own terms: the archive id of the
    // last entry read (empty: from the archive's beginning) and the server's stamp of it, for when
    // the server no longer knows that id. None: the archive has never been read for this store.
    struct ArchivePoint {
        std::string after;
        std::optional<std::int64_t> stamp;  // milliseconds since 1970, the server's clock
    };
    std::optional<ArchivePoint> archivePoint() const;
    // Records the point and forgets the removals up to `removalsRead` (their messages lie before
    // it; 0 forgets none).
    bool setArchivePoint(const ArchivePoint& point, std::int64_t removalsRead);
    std::shared_ptr<ChatMessage> latest(const std::string& chatter) const;
    // The stamp of the newest message of any conversation; none when the store holds none.
    std::optional<std::int64_t> newestStamp() const;
    // The files on this device that the conversation's messages name (attachments, thumbnails).
    std::vector<std::string> localFiles(const std::string& chatter) const;
    int unreadCount(const std::string& chatter) const;
    // Peers with at least one message, the most recent conversation first.
    std::vector<std::string> chatters() const;
    int count(const std::string& chatter) const;

    const std::string& path() const { return path_; }

    // The steps of setting a damaged store aside and carrying it over, for tests that stop or
    // damage it midway: the hook (none by default; main loop) is called as each step is reached.
    enum class CarryStep { Marked, JournalMoved, SetAside, FreshMade, Copied, Committed, Reopened };
    static void setCarryHook(std::function<void(CarryStep)> hook);

private:
    enum class Sync { KillSafe, Durable };
    // The statements the store runs, prepared once each on first use.
    enum Query : int {
        kUpsert,
        kSetState,
        kSetExt,
        kSetBodies,
        kMarkRead,
        kRemove,
        kRemoveAll,
        kPage,
        kById,
        kContains,
        kLatest,
        kUnread,
        kCount,
        kChatters,
        kUnsure,
        kSyncFull,
        kSyncNormal,
        kBegin,
        kCommit,
        kRollback,
        kRemember,
        kRememberAll,
        kKnows,
        kLastRemoval,
        kPoint,
        kSetPoint,
        kForget,
        kNewest,
        kWithFiles,
        kQueryCount
    };

    // What the store's own last write left in its files: the database's and the -wal's identity,
    // size and header. Between two writes of the store nothing else changes them.
    struct FilesSeen {
        struct File {
            bool exists = false;
            unsigned long long device = 0, inode = 0;
            long long size = 0;
            std::string header;
            bool operator==(const File&) const = default;
        };
        File database, wal;
        bool operator==(const FilesSeen&) const = default;
    };

    ChatStore(sqlite3* db, std::string path);
    // Opens the file as it is; `damaged` tells a file that can never open as a store from a
    // failure that may pass (a full disk, a lock).
    static Result<std::unique_ptr<ChatStore>> openFile(const std::string& path, bool& damaged,
                                                       bool check = true);
    static Result<sqlite3*> connect(const std::string& path);
    // Moves the file and its journal aside as "<path>.damaged-<time>", marked as not yet carried;
    // the name it got.
    static Result<std::string> setAside(const std::string& path);
    // Puts back what a stop left half moved by setAside(), so that the file is set aside whole or
    // not at all; the set-aside files still marked, the newest first.
    static std::vector<std::string> settleSetAsides(const std::string& path);
    // Sets this store's file aside, as the open does with a damaged one, and goes on with a fresh
    // one that holds what still reads of it; false when there is none (the damaged file then stays
    // in use).
    bool renew();
    // After a write failed: renews the store when the failure was damage; true when it did.
    bool renewedAfterDamage();
    // Before a write: renews the store when its files changed since its own last write (the open
    // batch of sends is made again on the fresh one); false when that was needed and failed.
    bool renewIfChanged();
    // Renews the store for the damage failure_ names; the open batch of sends is made again on
    // the fresh one. False when that was needed and failed.
    bool renewKeepingBatch();
    // The check of every page on a worker; its verdict reaches checked() on the main loop.
    void checkLater();
    void checked(std::uint64_t generation, const std::string& verdict);
    // Stops a check under way, whose verdict then comes to nothing.
    void cancelCheck();
    FilesSeen look() const;
    void noteFiles() { seen_ = look(); }
    // Carries what still reads of `from` (the open connection of a store found damaged, whose
    // cache may hold what its files no longer do) and of every marked set-aside file, newest
    // first, into this store, in one commit; then reads the store back from its files and only
    // then unmarks them. A store that goes bad under the copy is set aside too and the copy made
    // again. False when the copy could not be made (the files stay marked).
    bool carryPending(sqlite3* from, bool failUnfinished);
    // The copy's one transaction; the number of messages taken, -1 when it was not committed.
    int carry(sqlite3* from, const std::vector<std::string>& asides, bool failUnfinished);
    int copyFrom(sqlite3* from);
    int copyFrom(const std::string& asidePath);
    // Closes the store and opens its file again through the open's checks; whether it reads back
    // the `messages` it held. `damaged` tells damage from a failure that may pass.
    bool reopened(std::int64_t messages, bool& damaged);
    std::int64_t totalMessages() const;
    // Replaces the connection with a fresh store's at the same path.
    void takeOver(ChatStore& fresh);
    static void reportCarried(int carried);
    static void reportSetAside(const std::string& why, const Result<std::string>& aside);
    // Sends cut short by the last stop show as failed, with their resend control.
    bool failUnfinishedSends();
    void close();
    bool checkIntegrity();
    bool prepareSchema();
    bool setVersion();
    bool exec(const char* sql);
    void noteFailure();
    bool failedForDamage() const;
    sqlite3_stmt* prepared(Query query) const;
    // A write's outcome, logged when it failed.
    bool wrote(bool ok);
    bool run(Query query);
    void rollback();
    bool saveRow(const ChatMessage& message);
    // The batch of rows on their way: opened by the first, committed by commitSending().
    bool openBatch();
    bool saveBatch();
    bool endBatch();
    // After a batch write failed for damage: the batch opened again on the fresh store.
    bool renewBatch();
    // Runs `work` in one transaction, committed with `sync`; rolled back when it fails.
    template <class F>
    bool transaction(Sync sync, F&& work);

    sqlite3* db_;
    std::string path_;
    std::uint64_t generation_ = 0;  // the connection's: one more at each takeOver()
    std::shared_ptr<LaterCheck> checking_;
    std::string folder_;  // the folder the database lies in
    FilesSeen seen_;
    bool open_ = false;  // past the open's checks: damage found from now on renews the store
    bool sendingOpen_ = false;
    std::vector<ChatMessage> batch_;  // the rows of the open batch
    int failure_ = 0;                 // the last failed statement's code and words
    std::string failureText_;
    mutable sqlite3_stmt* statements_[kQueryCount] = {};
};

}  // namespace kit
