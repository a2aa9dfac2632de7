#include "kit/services/chat/ChatStore.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <filesystem>

#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace kit {
namespace {

// One prepared statement, finalised with its scope. Values are always bound, never spliced into
// the SQL text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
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

constexpr const char* kColumns =
    "id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender, encrypted, offline, bodies, ext";

std::shared_ptr<ChatMessage> readRow(const Statement& row) {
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
    if (auto bodies = Json::read(row.text(11)); bodies && bodies->isArray())
        for (const auto& value : *bodies->array())
            if (auto body = ChatMessageBody::fromValue(value)) message->messageBodies.push_back(std::move(*body));
    if (!row.isNull(12))
        if (auto ext = Json::read(row.text(12)); ext && ext->isDict()) message->ext = std::move(*ext);
    return message;
}

std::string bodiesText(const ChatMessage& message) {
    Value::Array bodies;
    for (const auto& body : message.messageBodies) bodies.push_back(body.toValue(true));
    return Json::write(Value(std::move(bodies)));
}

}  // namespace

Result<std::unique_ptr<ChatStore>> ChatStore::open(const std::string& path) {
    std::error_code ignored;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail(std::move(reason));
    }
    std::unique_ptr<ChatStore> store(new ChatStore(db, path));
    const bool ready =
        store->exec("PRAGMA journal_mode=WAL") && store->exec("PRAGMA synchronous=FULL") &&
        store->exec("CREATE TABLE IF NOT EXISTS messages ("
                    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, chatter TEXT NOT NULL,"
                    " sender TEXT NOT NULL, receiver TEXT NOT NULL, ts INTEGER NOT NULL, state INTEGER NOT NULL,"
                    " is_read INTEGER NOT NULL, is_group INTEGER NOT NULL, group_sender TEXT NOT NULL,"
                    " encrypted INTEGER NOT NULL, offline INTEGER NOT NULL, bodies TEXT NOT NULL, ext TEXT)") &&
        store->exec("CREATE INDEX IF NOT EXISTS messages_by_time ON messages (chatter, ts, seq)") &&
        // Sends cut short by the last stop show as failed, with their resend control.
        store->exec("UPDATE messages SET state = 3 WHERE state IN (0, 1)");
    if (!ready) return fail(sqlite3_errmsg(db));
    ::chmod(path.c_str(), 0600);
    return store;
}

ChatStore::~ChatStore() { sqlite3_close(db_); }

bool ChatStore::exec(const char* sql) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) Log::write(std::string("消息库出错: ") + (message ? message : "?"));
    sqlite3_free(message);
    return ok;
}

bool ChatStore::save(const ChatMessage& message) {
    Statement insert(db_,
                     "INSERT INTO messages (id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender,"
                     " encrypted, offline, bodies, ext) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"
                     " ON CONFLICT(id) DO UPDATE SET chatter = ?2, sender = ?3, receiver = ?4, ts = ?5, state = ?6,"
                     " is_read = ?7, is_group = ?8, group_sender = ?9, encrypted = ?10, offline = ?11, bodies = ?12,"
                     " ext = ?13");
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
    return insert.run();
}

bool ChatStore::save(const std::vector<std::shared_ptr<ChatMessage>>& messages) {
    if (!exec("BEGIN IMMEDIATE")) return false;
    for (const auto& message : messages)
        if (message && !save(*message)) {
            exec("ROLLBACK");
            return false;
        }
    return exec("COMMIT");
}

bool ChatStore::updateDeliveryState(const std::string& messageId, ChatDeliveryState state) {
    Statement update(db_, "UPDATE messages SET state = ?1 WHERE id = ?2");
    return update.bind(1, static_cast<std::int64_t>(state)).bind(2, messageId).run();
}

bool ChatStore::updateExt(const std::string& messageId, const Value& ext) {
    Statement update(db_, "UPDATE messages SET ext = ?1 WHERE id = ?2");
    if (ext.isDict())
        update.bind(1, Json::write(ext));
    else
        update.bindNull(1);
    return update.bind(2, messageId).run();
}

bool ChatStore::updateBodies(const ChatMessage& message) {
    Statement update(db_, "UPDATE messages SET bodies = ?1 WHERE id = ?2");
    return update.bind(1, bodiesText(message)).bind(2, message.messageId).run();
}

bool ChatStore::markAllRead(const std::string& chatter) {
    Statement update(db_, "UPDATE messages SET is_read = 1 WHERE chatter = ?1 AND is_read = 0");
    return update.bind(1, chatter).run();
}

bool ChatStore::remove(const std::string& messageId) {
    Statement erase(db_, "DELETE FROM messages WHERE id = ?1");
    return erase.bind(1, messageId).run();
}

bool ChatStore::removeAll(const std::string& chatter) {
    Statement erase(db_, "DELETE FROM messages WHERE chatter = ?1");
    return erase.bind(1, chatter).run();
}

std::vector<std::shared_ptr<ChatMessage>> ChatStore::messagesBefore(const std::string& chatter,
                                                                    std::int64_t beforeMilliseconds, int count) const {
    std::vector<std::shared_ptr<ChatMessage>> page;
    if (count <= 0) return page;
    Statement query(db_, (std::string("SELECT ") + kColumns +
                          " FROM messages WHERE chatter = ?1 AND ts < ?2 ORDER BY ts DESC, seq DESC LIMIT ?3")
                             .c_str());
    query.bind(1, chatter).bind(2, beforeMilliseconds).bind(3, std::int64_t{count});
    while (query.step()) page.push_back(readRow(query));
    return {page.rbegin(), page.rend()};
}

std::shared_ptr<ChatMessage> ChatStore::message(const std::string& messageId) const {
    Statement query(db_, (std::string("SELECT ") + kColumns + " FROM messages WHERE id = ?1").c_str());
    query.bind(1, messageId);
    return query.step() ? readRow(query) : nullptr;
}

std::shared_ptr<ChatMessage> ChatStore::latest(const std::string& chatter) const {
    Statement query(db_, (std::string("SELECT ") + kColumns +
                          " FROM messages WHERE chatter = ?1 ORDER BY ts DESC, seq DESC LIMIT 1")
                             .c_str());
    query.bind(1, chatter);
    return query.step() ? readRow(query) : nullptr;
}

int ChatStore::unreadCount(const std::string& chatter) const {
    Statement query(db_, "SELECT COUNT(*) FROM messages WHERE chatter = ?1 AND is_read = 0");
    query.bind(1, chatter);
    return query.step() ? static_cast<int>(query.number(0)) : 0;
}

int ChatStore::count(const std::string& chatter) const {
    Statement query(db_, "SELECT COUNT(*) FROM messages WHERE chatter = ?1");
    query.bind(1, chatter);
    return query.step() ? static_cast<int>(query.number(0)) : 0;
}

std::vector<std::string> ChatStore::chatters() const {
    std::vector<std::string> out;
    Statement query(db_, "SELECT chatter FROM messages GROUP BY chatter ORDER BY MAX(ts) DESC");
    while (query.step()) out.push_back(query.text(0));
    return out;
}

}  // namespace kit
