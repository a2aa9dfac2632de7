#include "kit/services/chat/ChatStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <filesystem>

#include "kit/foundation/Files.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace kit {
namespace {

// A cached prepared statement for one use: bound, stepped, then reset with its bindings cleared
// as it goes out of scope. Values are always bound, never spliced into the SQL text.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        sqlite3_bind_int64(stmt_, index, number);
        return *this;
    }
    Statement& bindNull(int index) {
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    bool step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // Writes go through ChatStore::wrote, which logs a failure.
    bool run() {
        if (!stmt_) return false;
        const int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    std::string text(int column) const {
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)) : std::string();
    }
    std::int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

#define OVIDRA_CHAT_COLUMNS \
    "id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender, encrypted, offline, bodies, ext, text"

// Schema versions: 1 added `text`, a lone plain text body kept as it is (the common message needs
// no JSON either way), and `unsure`, set on a failure the server may have taken after all; 2 added
// `removed`, the ids of what the user removed while the archive may still hold it, and
// `archive_point`, how far the server's archive has been read.
constexpr int kSchemaVersion = 2;

const char* const kSchemaSince2 =
    "CREATE TABLE IF NOT EXISTS removed (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS archive_point (one INTEGER PRIMARY KEY CHECK (one = 1),"
    " after TEXT NOT NULL, stamp INTEGER)";

// The current schema; older stores are brought up to it by the steps in prepareSchema().
const char* const kSchema =
    "CREATE TABLE messages ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, chatter TEXT NOT NULL,"
    " sender TEXT NOT NULL, receiver TEXT NOT NULL, ts INTEGER NOT NULL, state INTEGER NOT NULL,"
    " is_read INTEGER NOT NULL, is_group INTEGER NOT NULL, group_sender TEXT NOT NULL,"
    " encrypted INTEGER NOT NULL, offline INTEGER NOT NULL, bodies TEXT NOT NULL, ext TEXT, text TEXT,"
    " unsure INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX messages_by_time ON messages (chatter, ts, seq);";

const char* const kSql[] = {
    "INSERT INTO messages (id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender, encrypted,"
    " offline, bodies, ext, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"
    " ON CONFLICT(id) DO UPDATE SET chatter = ?2, sender = ?3, receiver = ?4, ts = ?5, state = ?6, is_read = ?7,"
    " is_group = ?8, group_sender = ?9, encrypted = ?10, offline = ?11, bodies = ?12, ext = ?13, text = ?14",
    "UPDATE messages SET state = ?1, unsure = ?2 WHERE id = ?3",
    "UPDATE messages SET ext = ?1 WHERE id = ?2",
    "UPDATE messages SET bodies = ?1, text = ?2 WHERE id = ?3",
    "UPDATE messages SET is_read = 1 WHERE chatter = ?1 AND is_read = 0",
    "DELETE FROM messages WHERE id = ?1",
    "DELETE FROM messages WHERE chatter = ?1",
    "SELECT " OVIDRA_CHAT_COLUMNS " FROM messages WHERE chatter = ?1 AND ts < ?2 ORDER BY ts DESC, seq DESC LIMIT ?3",
    "SELECT " OVIDRA_CHAT_COLUMNS " FROM messages WHERE id = ?1",
    "SELECT 1 FROM messages WHERE id = ?1",
    "SELECT " OVIDRA_CHAT_COLUMNS " FROM messages WHERE chatter = ?1 ORDER BY ts DESC, seq DESC LIMIT 1",
    "SELECT COUNT(*) FROM messages WHERE chatter = ?1 AND is_read = 0",
    "SELECT COUNT(*) FROM messages WHERE chatter = ?1",
    "SELECT chatter FROM messages GROUP BY chatter ORDER BY MAX(ts) DESC",
    "SELECT " OVIDRA_CHAT_COLUMNS
    " FROM messages WHERE sender = ?1 AND state = 3 AND unsure = 1 ORDER BY ts, seq",
    "PRAGMA synchronous=FULL",
    "PRAGMA synchronous=NORMAL",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT OR IGNORE INTO removed (id) VALUES (?1)",
    "INSERT OR IGNORE INTO removed (id) SELECT id FROM messages WHERE chatter = ?1 ORDER BY seq",
    "SELECT 1 FROM messages WHERE id = ?1 UNION ALL SELECT 1 FROM removed WHERE id = ?1",
    "SELECT COALESCE(MAX(seq), 0) FROM removed",
    "SELECT after, stamp FROM archive_point",
    "INSERT INTO archive_point (one, after, stamp) VALUES (1, ?1, ?2)"
    " ON CONFLICT(one) DO UPDATE SET after = ?1, stamp = ?2",
    "DELETE FROM removed WHERE seq <= ?1",
    "SELECT MAX(ts) FROM messages",
    // A lone plain text body names no file.
    "SELECT " OVIDRA_CHAT_COLUMNS " FROM messages WHERE chatter = ?1 AND text IS NULL",
};
#undef OVIDRA_CHAT_COLUMNS

// The lone text body that the `text` column holds instead of the JSON list: nothing of it but its
// words would be stored anyway.
const ChatMessageBody* plainTextBody(const ChatMessage& message) {
    if (message.messageBodies.size() != 1) return nullptr;
    const auto& body = message.messageBodies.front();
    const bool plain = body.type == ChatBodyType::Text && body.localPath.empty() && body.thumbnailLocalPath.empty() &&
                       body.attachmentState == ChatAttachmentState::None &&
                       body.thumbnailState == ChatAttachmentState::None;
    return plain ? &body : nullptr;
}

// Runs of older versions stored an attachment's path as they were given the data folder, which
// could be relative to a working directory that is not known now. The file is where the store keeps
// attachments, in a folder of files beside the database: the path is taken from the store's folder,
// with the names of that folder and of the file as they were stored.
void resolveEarlierPath(std::string& path, const std::string& storeFolder) {
    if (path.empty() || path.front() == '/') return;
    const std::filesystem::path stored(path);
    const auto file = stored.filename();
    const auto files = stored.parent_path().filename();
    if (file.empty() || file == "." || file == ".." || files.empty() || files == "." || files == "..") return;
    path = (std::filesystem::path(storeFolder) / files / file).string();
}

std::shared_ptr<ChatMessage> readRow(const Statement& row, const std::string& storeFolder) {
    auto message = std::make_shared<ChatMessage>();
    message->messageId = row.text(0);
    message->conversationChatter = row.text(1);
    message->from = row.text(2);
    message->to = row.text(3);
    message->timestamp = row.number(4);
    const auto state = row.number(5);
    message->deliveryState = state >= 0 && state <= 3 ? static_cast<ChatDeliveryState>(state) : ChatDeliveryState::Failed;
    message->isRead = row.number(6) != 0;
    message->isGroup = row.number(7) != 0;
    message->groupSenderName = row.text(8);
    message->requireEncryption = row.number(9) != 0;
    message->isOffline = row.number(10) != 0;
    if (!row.isNull(13)) {
        ChatMessageBody body;
        body.text = row.text(13);
        message->messageBodies.push_back(std::move(body));
    } else if (auto bodies = Json::read(row.text(11)); bodies && bodies->isArray())
        for (const auto& value : *bodies->array())
            if (auto body = ChatMessageBody::fromValue(value)) message->messageBodies.push_back(std::move(*body));
    if (!row.isNull(12))
        if (auto ext = Json::read(row.text(12)); ext && ext->isDict()) message->ext = std::move(*ext);
    for (auto& body : message->messageBodies) {
        resolveEarlierPath(body.localPath, storeFolder);
        resolveEarlierPath(body.thumbnailLocalPath, storeFolder);
    }
    return message;
}

// The bodies column; empty when the text column holds the message's one body.
std::string bodiesText(const ChatMessage& message) {
    if (plainTextBody(message)) return {};
    Value::Array bodies;
    for (const auto& body : message.messageBodies) bodies.push_back(body.toValue(true));
    return Json::write(Value(std::move(bodies)));
}

void bindText(Statement& statement, int index, const ChatMessage& message) {
    if (const auto* body = plainTextBody(message))
        statement.bind(index, body->text);
    else
        statement.bindNull(index);
}

// A run of the app before this one may have left the store's files readable by others.
void keepPrivate(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)Files::keepPrivate(path + suffix);
}

// SQLite's verdict on a damaged file may run over several lines; the log takes one per event.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

void ChatStore::reportSetAside(const std::string& why, const Result<std::string>& aside) {
    if (aside)
        Log::write("消息库已损坏 (" + oneLine(why) + "), 原文件保留为 " + *aside + ", 已新建消息库");
    else
        Log::write("消息库已损坏 (" + oneLine(why) + "), 无法另存: " + aside.error());
}

namespace {

// Sends cut short by the last stop show as failed, with their resend control; the server may
// have taken them before the stop.
const char* const kFailUnfinished = "UPDATE messages SET state = 3, unsure = 1 WHERE state IN (0, 1)";

}  // namespace

bool ChatStore::failUnfinishedSends() {
    return exec(kFailUnfinished);
}

Result<std::unique_ptr<ChatStore>> ChatStore::open(const std::string& path) {
    return open(path, Check::AtOpen);
}

Result<std::unique_ptr<ChatStore>> ChatStore::open(const std::string& path, Check check) {
    const auto folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty()) {
        if (auto made = Files::makePrivateFolders(folder); !made) return fail(made.error());
        (void)Files::keepPrivate(folder);
    }
    // A set-aside that a stop cut short is put back or finished before the file is looked at.
    settleSetAsides(path);
    bool damaged = false;
    auto store = openFile(path, damaged, check == Check::AtOpen);
    if (!store && damaged) {
        // A store that cannot be read is kept for whoever can recover it, and the chat goes on
        // with a fresh one: left in place it would fail every start, and every message with it.
        auto aside = setAside(path);
        reportSetAside(store.error(), aside);
        if (!aside) return store;
        store = openFile(path, damaged);
    }
    // Whatever is still marked, this start's set-aside file or one a stop left uncarried.
    if (!store) return store;
    auto& opened = **store;
    const auto before = opened.generation_;
    opened.carryPending(nullptr, true);
    // A carry-over opened the store again through the check.
    if (check == Check::Later && opened.generation_ == before) opened.checkLater();
    return store;
}

ChatStore::ChatStore(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), folder_(std::filesystem::path(path_).parent_path().string()) {}

Result<sqlite3*> ChatStore::connect(const std::string& path) {
    // SQLite gives the -wal and -shm files the mode of the database file: made 0600 here first,
    // they are private from their first byte whatever the umask.
    keepPrivate(path);
    if (auto made = Files::makePrivateFile(path); !made) return fail(made.error());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail(std::move(reason));
    }
    return db;
}

Result<std::unique_ptr<ChatStore>> ChatStore::openFile(const std::string& path, bool& damaged, bool check) {
    damaged = false;
    auto db = connect(path);
    if (!db) return fail(db.error());
    std::unique_ptr<ChatStore> store(new ChatStore(*db, path));
    const bool ready = store->exec("PRAGMA journal_mode=WAL") && store->exec("PRAGMA synchronous=FULL") &&
                       (!check || store->checkIntegrity()) && store->prepareSchema() &&
                       store->exec(kFailUnfinished);
    if (!ready) {
        // Damage, or a file that is not a store of ours (a table of another shape); not a full
        // disk, a lock held by another process or a folder it may not write.
        damaged = store->failedForDamage() || (store->failure_ & 0xff) == SQLITE_ERROR;
        // Kept as it was found: its -wal, which may be what is damaged, stays beside it.
        sqlite3_db_config(store->db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return fail(store->failureText_);
    }
    keepPrivate(path);
    store->noteFiles();
    store->open_ = true;
    return store;
}

std::optional<std::string> ChatStore::integrityVerdict(sqlite3* db) {
    // Every page and every index against its table: the table may read well while a damaged index
    // makes each later write fail, or a page load miss rows.
    sqlite3_stmt* check = nullptr;
    std::optional<std::string> verdict;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(check, 0);
        verdict = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(check);
    return verdict;
}

bool ChatStore::checkIntegrity() {
    const auto verdict = integrityVerdict(db_);
    if (!verdict) {
        noteFailure();
        return false;
    }
    if (*verdict == "ok") return true;
    if (!verdict->empty()) {
        failure_ = SQLITE_CORRUPT;
        failureText_ = *verdict;
    }
    return false;
}

bool ChatStore::prepareSchema() {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT (SELECT user_version FROM pragma_user_version),"
                       " EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages')",
                       -1, &query, nullptr);
    const bool read = query && sqlite3_step(query) == SQLITE_ROW;
    if (!read) noteFailure();
    const int version = read ? sqlite3_column_int(query, 0) : -1;
    const bool hasTable = read && sqlite3_column_int(query, 1) != 0;
    sqlite3_finalize(query);
    if (!read) return false;
    // A store without its table, whatever its version says, is made as the current schema is.
    if (!hasTable)
        return transaction(Sync::Durable,
                           [this] { return exec(kSchema) && exec(kSchemaSince2) && setVersion(); });
    if (version >= kSchemaVersion) return true;
    return transaction(Sync::Durable, [this, version] {
        const bool since1 =
            version >= 1 || (exec("ALTER TABLE messages ADD COLUMN text TEXT") &&
                             exec("ALTER TABLE messages ADD COLUMN unsure INTEGER NOT NULL DEFAULT 0"));
        return since1 && exec(kSchemaSince2) && setVersion();
    });
}

bool ChatStore::setVersion() {
    return exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

ChatStore::~ChatStore() {
    cancelCheck();
    // Closing folds the -wal into the file: a damaged one must not be, nor a -wal gone bad.
    renewIfChanged();
    commitSending();
    close();
}

void ChatStore::close() {
    for (auto*& statement : statements_) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
    sendingOpen_ = false;
}

bool ChatStore::renew() {
    // A check still reading the file that is set aside now is moot (the fresh store is checked as
    // it opens), and its connection must not hold the files while they move and are carried.
    cancelCheck();
    const std::string why = failureText_;
    sqlite3* old = db_;
    db_ = nullptr;
    close();  // its statements; the connection itself is read below
    if (old) {
        if (!sqlite3_get_autocommit(old)) sqlite3_exec(old, "ROLLBACK", nullptr, nullptr, nullptr);
        // Its -wal may be what is damaged: closed, it must not be copied into the file.
        sqlite3_db_config(old, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    auto aside = setAside(path_);
    reportSetAside(why, aside);
    bool damaged = false;
    std::error_code unknown;
    const bool gone = !aside && !std::filesystem::exists(path_, unknown) && !unknown;
    if (aside || gone) {
        if (auto fresh = openFile(path_, damaged)) {
            takeOver(**fresh);
            // The open connection reads on from its cache what the damaged files may have lost;
            // what it cannot read may still be in the set-aside files, this one and any that
            // an earlier carry-over left marked.
            carryPending(old, false);
            sqlite3_close(old);
            return true;
        } else {
            Log::write("消息库无法新建: " + fresh.error());
        }
    }
    sqlite3_close(old);
    // Nothing better: the file as it is, whose writes fail (and are logged) as before.
    if (auto db = connect(path_)) db_ = *db;
    noteFiles();
    return false;
}

bool ChatStore::renewIfChanged() {
    if (!open_ || !db_ || look() == seen_) return true;
    // A store whose folder is gone (the data folder removed under the app) has nowhere to go on.
    std::error_code unknown;
    if (!std::filesystem::is_directory(folder_.empty() ? "." : folder_, unknown)) return true;
    // Nothing but this store writes its files (the data folder is the app's alone): whatever
    // changed them between its writes has damaged them, and SQLite, trusting its cache and
    // the -wal's index, would write on into them unaware until the next start.
    failure_ = SQLITE_CORRUPT;
    failureText_ = "its files changed while it was open";
    return renewKeepingBatch();
}

bool ChatStore::renewKeepingBatch() {
    const bool batchOpen = sendingOpen_;
    if (!renew()) return false;
    return !batchOpen || (openBatch() && saveBatch());
}

sqlite3_stmt* ChatStore::prepared(Query query) const {
    if (!db_) return nullptr;  // a store that could not be made again after damage
    auto& slot = statements_[query];
    if (!slot && sqlite3_prepare_v3(db_, kSql[query], -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        Log::write(std::string("消息库出错: ") + sqlite3_errmsg(db_));
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

bool ChatStore::wrote(bool ok) {
    if (!ok) {
        noteFailure();
        Log::write("消息库写入失败: " + failureText_);
    }
    return ok;
}

bool ChatStore::run(Query query) {
    return wrote(Statement(prepared(query)).run());
}

void ChatStore::rollback() {
    if (db_ && !sqlite3_get_autocommit(db_)) run(kRollback);
}

bool ChatStore::renewedAfterDamage() {
    return open_ && failedForDamage() && renew();
}

bool ChatStore::renewBatch() {
    return renewedAfterDamage() && openBatch() && saveBatch();
}

bool ChatStore::failedForDamage() const {
    const int code = failure_ & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

template <class F>
bool ChatStore::transaction(Sync sync, F&& work) {
    // A write that finds the file damaged sets it aside, as the open does, and is made again on
    // the fresh store: kept, the damage would fail this write and every later one.
    for (bool again = false;; again = true) {
        if (!again) renewIfChanged();
        failure_ = 0;
        bool ok = false;
        if (commitSending()) {
            // The level is read when the transaction commits; a row on its way needs only to
            // outlive a killed app, so its commit skips the fsync.
            ok = sync == Sync::Durable || run(kSyncNormal);
            ok = ok && run(kBegin);
            if (ok) {
                ok = work() && run(kCommit);
                if (!ok) rollback();
            }
            if (sync == Sync::KillSafe) run(kSyncFull);
        }
        noteFiles();
        if (ok) return true;
        if (again || !renewedAfterDamage()) return false;
    }
}

bool ChatStore::exec(const char* sql) {
    const bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        noteFailure();
        Log::write("消息库出错: " + failureText_);
    }
    return ok;
}

void ChatStore::noteFailure() {
    failure_ = sqlite3_extended_errcode(db_);
    failureText_ = sqlite3_errmsg(db_);
}

bool ChatStore::saveRow(const ChatMessage& message) {
    Statement insert(prepared(kUpsert));
    insert.bind(1, message.messageId)
        .bind(2, message.conversationChatter)
        .bind(3, message.from)
        .bind(4, message.to)
        .bind(5, message.timestamp)
        .bind(6, static_cast<std::int64_t>(message.deliveryState))
        .bind(7, std::int64_t{message.isRead})
        .bind(8, std::int64_t{message.isGroup})
        .bind(9, message.groupSenderName)
        .bind(10, std::int64_t{message.requireEncryption})
        .bind(11, std::int64_t{message.isOffline})
        .bind(12, bodiesText(message));
    if (message.ext.isDict())
        insert.bind(13, Json::write(message.ext));
    else
        insert.bindNull(13);
    bindText(insert, 14, message);
    return wrote(insert.run());
}

bool ChatStore::save(const ChatMessage& message) {
    const bool onItsWay =
        message.deliveryState == ChatDeliveryState::Sending || message.deliveryState == ChatDeliveryState::Pending;
    if (!onItsWay) return transaction(Sync::Durable, [&] { return saveRow(message); });
    failure_ = 0;
    batch_.push_back(message);  // to be written again should the store have to be made afresh
    if (openBatch() && saveRow(message)) return true;
    return renewBatch();
}

bool ChatStore::openBatch() {
    if (sendingOpen_) return true;
    if (!renewIfChanged()) return false;
    // SQLite takes the level only outside a transaction and reads it when the transaction
    // commits: the batch opens at the level its commit needs, and nothing else commits while it
    // is open.
    if (!run(kSyncNormal)) return false;
    if (!run(kBegin)) {
        run(kSyncFull);
        return false;
    }
    sendingOpen_ = true;
    return true;
}

bool ChatStore::saveBatch() {
    for (const auto& message : batch_)
        if (!saveRow(message)) return false;
    return true;
}

bool ChatStore::endBatch() {
    sendingOpen_ = false;
    const bool ok = run(kCommit);
    if (!ok) rollback();
    run(kSyncFull);
    noteFiles();
    return ok;
}

bool ChatStore::commitSending() {
    if (!sendingOpen_) {
        batch_.clear();
        return true;
    }
    failure_ = 0;
    bool ok = endBatch();
    if (!ok && renewBatch()) ok = endBatch();
    batch_.clear();
    return ok;
}

bool ChatStore::save(const std::vector<std::shared_ptr<ChatMessage>>& messages) {
    return transaction(Sync::Durable, [&] {
        for (const auto& message : messages)
            if (message && !saveRow(*message)) return false;
        return true;
    });
}

bool ChatStore::updateDeliveryState(const std::string& messageId, ChatDeliveryState state) {
    return updateDeliveryStates({{messageId, state}});
}

bool ChatStore::updateDeliveryStates(const std::vector<StateChange>& changes) {
    const bool allOnTheirWay = std::all_of(changes.begin(), changes.end(), [](const StateChange& change) {
        return change.state == ChatDeliveryState::Sending || change.state == ChatDeliveryState::Pending;
    });
    return transaction(allOnTheirWay ? Sync::KillSafe : Sync::Durable, [&] {
        for (const auto& change : changes) {
            Statement update(prepared(kSetState));
            const bool unsure = change.unsure && change.state == ChatDeliveryState::Failed;
            if (!wrote(update.bind(1, static_cast<std::int64_t>(change.state))
                           .bind(2, std::int64_t{unsure})
                           .bind(3, change.messageId)
                           .run()))
                return false;
        }
        return true;
    });
}

bool ChatStore::updateExt(const std::string& messageId, const Value& ext) {
    return transaction(Sync::Durable, [&] {
        Statement update(prepared(kSetExt));
        if (ext.isDict())
            update.bind(1, Json::write(ext));
        else
            update.bindNull(1);
        return wrote(update.bind(2, messageId).run());
    });
}

bool ChatStore::updateBodies(const ChatMessage& message) {
    return transaction(Sync::Durable, [&] {
        Statement update(prepared(kSetBodies));
        update.bind(1, bodiesText(message));
        bindText(update, 2, message);
        return wrote(update.bind(3, message.messageId).run());
    });
}

bool ChatStore::markAllRead(const std::string& chatter) {
    return transaction(Sync::Durable,
                       [&] { return wrote(Statement(prepared(kMarkRead)).bind(1, chatter).run()); });
}

bool ChatStore::remove(const std::string& messageId) {
    return transaction(Sync::Durable, [&] {
        return wrote(Statement(prepared(kRemember)).bind(1, messageId).run()) &&
               wrote(Statement(prepared(kRemove)).bind(1, messageId).run());
    });
}

bool ChatStore::removeAll(const std::string& chatter) {
    return transaction(Sync::Durable, [&] {
        return wrote(Statement(prepared(kRememberAll)).bind(1, chatter).run()) &&
               wrote(Statement(prepared(kRemoveAll)).bind(1, chatter).run());
    });
}

std::int64_t ChatStore::lastRemoval() const {
    Statement query(prepared(kLastRemoval));
    return query.step() ? query.number(0) : 0;
}

bool ChatStore::knows(const std::string& messageId) const {
    Statement query(prepared(kKnows));
    query.bind(1, messageId);
    return query.step();
}

std::optional<ChatStore::ArchivePoint> ChatStore::archivePoint() const {
    Statement query(prepared(kPoint));
    if (!query.step()) return std::nullopt;
    ArchivePoint point{query.text(0), std::nullopt};
    if (!query.isNull(1)) point.stamp = query.number(1);
    return point;
}

bool ChatStore::setArchivePoint(const ArchivePoint& point, std::int64_t removalsRead) {
    return transaction(Sync::Durable, [&] {
        Statement set(prepared(kSetPoint));
        set.bind(1, point.after);
        if (point.stamp)
            set.bind(2, *point.stamp);
        else
            set.bindNull(2);
        return wrote(set.run()) && wrote(Statement(prepared(kForget)).bind(1, removalsRead).run());
    });
}

std::vector<std::shared_ptr<ChatMessage>> ChatStore::messagesBefore(const std::string& chatter,
                                                                    std::int64_t beforeMilliseconds, int count) const {
    std::vector<std::shared_ptr<ChatMessage>> page;
    if (count <= 0) return page;
    page.reserve(static_cast<std::size_t>(std::min(count, 1000)));
    Statement query(prepared(kPage));
    query.bind(1, chatter).bind(2, beforeMilliseconds).bind(3, std::int64_t{count});
    while (query.step()) page.push_back(readRow(query, folder_));
    return {page.rbegin(), page.rend()};
}

std::shared_ptr<ChatMessage> ChatStore::message(const std::string& messageId) const {
    Statement query(prepared(kById));
    query.bind(1, messageId);
    return query.step() ? readRow(query, folder_) : nullptr;
}

bool ChatStore::contains(const std::string& messageId) const {
    Statement query(prepared(kContains));
    query.bind(1, messageId);
    return query.step();
}

std::vector<std::shared_ptr<ChatMessage>> ChatStore::unsureFailures(const std::string& sender) const {
    std::vector<std::shared_ptr<ChatMessage>> out;
    Statement query(prepared(kUnsure));
    query.bind(1, sender);
    while (query.step()) out.push_back(readRow(query, folder_));
    return out;
}

std::optional<std::int64_t> ChatStore::newestStamp() const {
    Statement query(prepared(kNewest));
    if (!query.step() || query.isNull(0)) return std::nullopt;
    return query.number(0);
}

std::vector<std::string> ChatStore::localFiles(const std::string& chatter) const {
    std::vector<std::string> files;
    Statement query(prepared(kWithFiles));
    query.bind(1, chatter);
    while (query.step()) {
        const auto message = readRow(query, folder_);
        for (const auto& body : message->messageBodies)
            for (const auto* path : {&body.localPath, &body.thumbnailLocalPath})
                if (!path->empty()) files.push_back(*path);
    }
    return files;
}

std::shared_ptr<ChatMessage> ChatStore::latest(const std::string& chatter) const {
    Statement query(prepared(kLatest));
    query.bind(1, chatter);
    return query.step() ? readRow(query, folder_) : nullptr;
}

int ChatStore::unreadCount(const std::string& chatter) const {
    Statement query(prepared(kUnread));
    query.bind(1, chatter);
    return query.step() ? static_cast<int>(query.number(0)) : 0;
}

int ChatStore::count(const std::string& chatter) const {
    Statement query(prepared(kCount));
    query.bind(1, chatter);
    return query.step() ? static_cast<int>(query.number(0)) : 0;
}

std::vector<std::string> ChatStore::chatters() const {
    std::vector<std::string> out;
    Statement query(prepared(kChatters));
    while (query.step()) out.push_back(query.text(0));
    return out;
}

}  // namespace kit
