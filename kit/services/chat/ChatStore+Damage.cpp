// The chat store's damage: telling that its files changed under it, and taking what still reads
// of a damaged store into the fresh one that replaces it.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kit/foundation/Log.h"
#include "kit/services/chat/ChatStore.h"

namespace kit {
namespace {

// Headers read of the two files: the database's (its format, page size, counters) and the -wal's
// (its format, salts and checksums, which a write of ours that starts the -wal anew changes).
constexpr std::size_t kDatabaseHeader = 100;
constexpr std::size_t kWalHeader = 32;

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Query = std::unique_ptr<sqlite3_stmt, Finalize>;

Query prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Query(statement);
}

// The message columns stores of ours have had. The first ones have no default: a store whose
// table lacks one of them is not ours, and none of its rows is taken.
constexpr const char* kColumns[] = {"seq",    "id",      "chatter",  "sender",       "receiver",  "ts",
                                    "state",  "is_read", "is_group", "group_sender", "encrypted", "offline",
                                    "bodies", "ext",     "text",     "unsure"};
constexpr std::size_t kRequiredColumns = 13;

std::set<std::string> columnsOf(sqlite3* db) {
    std::set<std::string> names;
    if (auto info = prepare(db, "PRAGMA table_info(messages)"))
        while (sqlite3_step(info.get()) == SQLITE_ROW)
            if (const auto* name = sqlite3_column_text(info.get(), 1))
                names.insert(reinterpret_cast<const char*>(name));
    return names;
}

// The first row past `after` a seek reaches, as `probe` ("the first seq above ?1") answers it:
// the row's seq, INT64_MAX when there is none, nothing when the seek meets damage.
std::optional<std::int64_t> firstAfter(sqlite3_stmt* probe, std::int64_t after) {
    sqlite3_bind_int64(probe, 1, after);
    const int rc = sqlite3_step(probe);
    std::optional<std::int64_t> found;
    if (rc == SQLITE_ROW)
        found = sqlite3_column_int64(probe, 0);
    else if (rc == SQLITE_DONE)
        found = INT64_MAX;
    sqlite3_reset(probe);
    return found;
}

// Where a scan stopped by a page it cannot read goes on: the first row past `after` that a seek
// reaches. Seeks into the damaged page fail and seeks past it do not, so the place is found by
// steps that double until one reads, then halve back to the first that reads.
std::optional<std::int64_t> nextReadable(sqlite3_stmt* probe, std::int64_t after) {
    std::int64_t failed = after, reads = 0;
    std::optional<std::int64_t> found;
    for (std::int64_t step = 1;; step *= 2) {
        if (after > INT64_MAX - step) return std::nullopt;
        if ((found = firstAfter(probe, after + step))) {
            reads = after + step;
            break;
        }
        failed = after + step;
        if (step > INT64_MAX / 2) return std::nullopt;
    }
    while (reads - failed > 1) {
        const std::int64_t middle = failed + (reads - failed) / 2;
        if (auto there = firstAfter(probe, middle)) {
            reads = middle;
            found = there;
        } else {
            failed = middle;
        }
    }
    return found;
}

// Copies the messages that still read, in seq order, past pages that do not; the number taken.
int copyMessages(sqlite3* from, sqlite3* to) {
    const auto have = columnsOf(from);
    // seq and id, the first two, are ?1 and ?2.
    std::string list, values;
    int taken = 0;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        if (!have.contains(kColumns[i])) {
            if (i < kRequiredColumns) return 0;
            continue;
        }
        list += std::string(list.empty() ? "" : ", ") + kColumns[i];
        if (++taken > 1) values += ", ?" + std::to_string(taken);
    }
    // Only our own column names reach the SQL; the values are bound.
    auto scan = prepare(from, "SELECT " + list + " FROM messages WHERE seq > ?1 ORDER BY seq");
    auto probe = prepare(from, "SELECT seq FROM messages WHERE seq > ?1 ORDER BY seq LIMIT 1");
    // What the user removed is not brought back, and a row whose seq another source's row took
    // (files of two generations) gets a new one: it keeps its place by time either way.
    auto insert =
        prepare(to, "INSERT OR IGNORE INTO messages (" + list + ") SELECT CASE WHEN EXISTS (SELECT 1 FROM" +
                        " messages WHERE seq = ?1) THEN NULL ELSE ?1 END" + values +
                        " WHERE NOT EXISTS (SELECT 1 FROM removed WHERE id = ?2)");
    if (!scan || !probe || !insert) return 0;
    const int columns = sqlite3_column_count(scan.get());
    int carried = 0;
    std::int64_t after = INT64_MIN;
    // A file can be damaged anywhere; a bound on the places to go on from keeps a hopeless one short.
    for (int resumed = 0; resumed < 100000; ++resumed) {
        sqlite3_bind_int64(scan.get(), 1, after);
        int rc;
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            after = sqlite3_column_int64(scan.get(), 0);
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(scan.get(), i));
            if (sqlite3_step(insert.get()) == SQLITE_DONE && sqlite3_changes(to) > 0) ++carried;
            sqlite3_reset(insert.get());
        }
        sqlite3_reset(scan.get());
        if (rc == SQLITE_DONE) break;
        const auto next = nextReadable(probe.get(), after);
        if (!next || *next == INT64_MAX) break;
        after = *next - 1;
    }
    return carried;
}

// What the user removed stays removed, and the archive is read on from where it was. Copied before
// the messages, so that no source brings back what another's removals name; the first source's
// point stays.
void copyRemovalsAndPoint(sqlite3* from, sqlite3* to) {
    auto removed = prepare(from, "SELECT id FROM removed ORDER BY seq");
    auto remember = prepare(to, "INSERT OR IGNORE INTO removed (id) VALUES (?1)");
    if (removed && remember)
        while (sqlite3_step(removed.get()) == SQLITE_ROW) {
            sqlite3_bind_value(remember.get(), 1, sqlite3_column_value(removed.get(), 0));
            sqlite3_step(remember.get());
            sqlite3_reset(remember.get());
        }
    auto point = prepare(from, "SELECT after, stamp FROM archive_point");
    auto keep = prepare(to, "INSERT OR IGNORE INTO archive_point (one, after, stamp) VALUES (1, ?1, ?2)");
    if (point && keep && sqlite3_step(point.get()) == SQLITE_ROW) {
        sqlite3_bind_value(keep.get(), 1, sqlite3_column_value(point.get(), 0));
        sqlite3_bind_value(keep.get(), 2, sqlite3_column_value(point.get(), 1));
        sqlite3_step(keep.get());
    }
}

}  // namespace

ChatStore::FilesSeen ChatStore::look() const {
    auto lookAt = [](const std::string& path, std::size_t headerBytes) {
        FilesSeen::File file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return file;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            file.exists = true;
            file.device = st.st_dev;
            file.inode = st.st_ino;
            file.size = st.st_size;
            file.header.resize(headerBytes);
            const auto got = ::pread(fd, file.header.data(), headerBytes, 0);
            file.header.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        ::close(fd);
        return file;
    };
    return {lookAt(path_, kDatabaseHeader), lookAt(path_ + "-wal", kWalHeader)};
}

int ChatStore::copyFrom(sqlite3* from) {
    if (!from) return 0;
    // As SQLite's own recovery reads: a file shorter than its header says is read as far as it
    // goes, a schema that does not parse is passed over. Nothing is written to `from`.
    sqlite3_exec(from, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    copyRemovalsAndPoint(from, db_);
    return copyMessages(from, db_);
}

int ChatStore::copyFrom(const std::string& asidePath) {
    // A reader of a file in WAL mode makes its -shm, and its -wal when there is none; they are
    // no part of what was set aside.
    const std::string wal = asidePath + "-wal";
    struct stat st {};
    const bool hadWal = ::lstat(wal.c_str(), &st) == 0;
    sqlite3* from = nullptr;
    int carried = 0;
    if (sqlite3_open_v2(asidePath.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK)
        carried = copyFrom(from);
    sqlite3_close(from);
    ::unlink((asidePath + "-shm").c_str());
    if (!hadWal) ::unlink(wal.c_str());
    return carried;
}

void ChatStore::reportCarried(int carried) {
    Log::write("已从损坏的消息库取回 " + std::to_string(carried) + " 条消息");
}

}  // namespace kit
