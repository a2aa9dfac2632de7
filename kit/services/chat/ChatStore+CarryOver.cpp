// The chat store's carry-over: a damaged store set aside and what still reads of it taken into a
// fresh one, safe at every step. The set-aside file is marked before anything moves and stays
// marked until a fresh store holding its copy reads back whole from its own files: a stop at any
// step, or a fresh store that goes bad under the copy, leaves it marked, and the next open (or
// renewal) carries it again. The copy skips what is stored or was removed, so each message lands
// once.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "kit/foundation/Files.h"
#include "kit/foundation/Log.h"
#include "kit/services/chat/ChatStore.h"

namespace kit {
namespace {

std::function<void(ChatStore::CarryStep)>& carryHook() {
    static std::function<void(ChatStore::CarryStep)> hook;
    return hook;
}

void reached(ChatStore::CarryStep step) {
    if (carryHook()) carryHook()(step);
}

constexpr std::string_view kMark = ".carry-";
// The store's companions that go with it; its -shm is an index of the -wal, made again from it.
constexpr const char* kJournals[] = {"-wal", "-journal"};

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "<time>" or "<time>-<n>", as a set-aside name ends; nothing for any other name (a temporary of
// the marker's writer among them).
std::optional<std::pair<long long, long long>> stampOf(std::string_view text) {
    long long time = 0, n = 1;
    const char* end = text.data() + text.size();
    auto [next, ec] = std::from_chars(text.data(), end, time);
    if (ec != std::errc() || next == text.data()) return std::nullopt;
    if (next != end) {
        if (*next != '-') return std::nullopt;
        auto [last, nec] = std::from_chars(next + 1, end, n);
        if (nec != std::errc() || last != end || last == next + 1) return std::nullopt;
    }
    return std::pair{time, n};
}

std::string markOf(const std::string& path, const std::string& aside) {
    return path + std::string(kMark) + aside.substr(path.size() + Files::kSetAsideMark.size());
}

}  // namespace

void ChatStore::setCarryHook(std::function<void(CarryStep)> hook) {
    carryHook() = std::move(hook);
}

Result<std::string> ChatStore::setAside(const std::string& path) {
    // A free name, as Files::setAside gives one, whose mark is free as well.
    const std::string aside =
        Files::setAsideName(path, [&](const std::string& name) { return exists(markOf(path, name)); });
    // Marked before anything moves, and on the disk before the first rename.
    const std::string mark = markOf(path, aside);
    if (auto marked = Files::writePrivate(mark, {}, Files::Sync::Durable); !marked)
        return fail(marked.error());
    reached(CarryStep::Marked);
    // Its journal first and the file last: a stop in between leaves the file in place and its
    // journal beside the name it was to get, which the next open puts back. A fresh database
    // beside an old -wal would take in the old pages.
    for (const char* suffix : kJournals) {
        const std::string from = path + suffix;
        if (::rename(from.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT) ::unlink(from.c_str());
    }
    reached(CarryStep::JournalMoved);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        for (const char* suffix : kJournals)
            (void)::rename((aside + suffix).c_str(), (path + suffix).c_str());
        ::unlink(mark.c_str());
        return fail(why);
    }
    ::unlink((path + "-shm").c_str());
    Files::syncFolderOf(path);
    reached(CarryStep::SetAside);
    return aside;
}

std::vector<std::string> ChatStore::settleSetAsides(const std::string& path) {
    const std::filesystem::path file(path);
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const std::string prefix = file.filename().string() + std::string(kMark);
    std::vector<std::pair<std::pair<long long, long long>, std::string>> marked;
    std::error_code unreadable;
    for (std::filesystem::directory_iterator it(folder, unreadable), end; !unreadable && it != end;
         it.increment(unreadable)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto stamp = stampOf(std::string_view(name).substr(prefix.size()));
        if (!stamp) continue;
        const std::string suffix = name.substr(prefix.size());
        const std::string aside = path + std::string(Files::kSetAsideMark) + suffix;
        if (!exists(aside)) {
            // Stopped before the file moved: what went ahead of it comes back, and the file is
            // whole where it was.
            for (const char* journal : kJournals)
                if (exists(aside + journal) && !exists(path + journal))
                    (void)::rename((aside + journal).c_str(), (path + journal).c_str());
            ::unlink((it->path()).c_str());
            continue;
        }
        marked.push_back({*stamp, aside});
    }
    std::sort(marked.begin(), marked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> asides;
    for (auto& entry : marked) asides.push_back(std::move(entry.second));
    return asides;
}

bool ChatStore::carryPending(sqlite3* from, bool failUnfinished) {
    auto asides = settleSetAsides(path_);
    if (!from && asides.empty()) return true;
    // A fresh store that goes bad under the copy is set aside as well; a few rounds, then the
    // files stay marked for the next start.
    for (int round = 0; round < 3; ++round) {
        reached(CarryStep::FreshMade);
        const int carried = carry(from, asides, failUnfinished);
        bool damaged = false;
        if (carried >= 0) {
            reached(CarryStep::Committed);
            if (reopened(totalMessages(), damaged)) {
                reached(CarryStep::Reopened);
                for (const auto& aside : asides) ::unlink(markOf(path_, aside).c_str());
                reportCarried(carried);
                return true;
            }
        } else {
            damaged = failedForDamage();
        }
        if (!damaged) break;
        const std::string why = failureText_;
        // Kept as it was found: its -wal, which may be what went bad, is not folded into it.
        if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        close();
        auto aside = setAside(path_);
        reportSetAside(why, aside);
        bool unused = false;
        auto fresh = aside ? openFile(path_, unused) : fail(aside.error());
        if (!fresh) {
            if (auto db = connect(path_)) db_ = *db;
            break;
        }
        takeOver(**fresh);
        asides = settleSetAsides(path_);
    }
    Log::write("消息库未能取回, 下次启动再试");
    noteFiles();
    return false;
}

int ChatStore::carry(sqlite3* from, const std::vector<std::string>& asides, bool failUnfinished) {
    // One durable commit (the store's level) on the fresh store, which has no batch open.
    failure_ = 0;
    if (!run(kBegin)) return -1;
    int carried = copyFrom(from);
    for (const auto& aside : asides) carried += copyFrom(aside);
    reached(CarryStep::Copied);
    const bool kept = (!failUnfinished || failUnfinishedSends()) && run(kCommit);
    if (!kept) rollback();
    noteFiles();
    return kept ? carried : -1;
}

std::int64_t ChatStore::totalMessages() const {
    sqlite3_stmt* query = nullptr;
    std::int64_t total = -1;
    if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM messages", -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
        total = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    return total;
}

bool ChatStore::reopened(std::int64_t messages, bool& damaged) {
    // Closed, the -wal is folded into the file; opened again, the check reads every page from
    // the files, not from a cache that may hold what they lost.
    close();
    auto again = openFile(path_, damaged);
    if (!again) {
        failure_ = damaged ? SQLITE_CORRUPT : SQLITE_CANTOPEN;
        failureText_ = again.error();
        if (!damaged)
            if (auto db = connect(path_)) db_ = *db;
        return false;
    }
    takeOver(**again);
    if (totalMessages() == messages) return true;
    failure_ = SQLITE_CORRUPT;
    failureText_ = "the fresh store read back fewer messages than were carried into it";
    damaged = true;
    return false;
}

void ChatStore::takeOver(ChatStore& fresh) {
    close();
    // Its statements go with the connection: left behind, they would keep it from closing.
    std::swap(db_, fresh.db_);
    std::swap(statements_, fresh.statements_);
    seen_ = fresh.seen_;
    ++generation_;
}

}  // namespace kit
