// The chat store's check of every page and index, run after the open on a worker thread: on a
// large store it takes longer than the app's whole start, and nothing on screen needs it first.
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatStore.h"

namespace kit {

// A check under way: its connection, so that a store that closes first can stop it, and wait
// until no connection of the check holds its files (a folder removed next is removed whole).
struct ChatStore::LaterCheck {
    std::mutex mutex;
    std::condition_variable closed;
    sqlite3* db = nullptr;
    bool cancelled = false;

    void cancel() {
        std::unique_lock lock(mutex);
        cancelled = true;
        if (db) sqlite3_interrupt(db);
        closed.wait(lock, [this] { return db == nullptr; });
    }
    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

namespace {

struct Verdict {
    bool known = false;    // the check ran to its end
    bool damaged = false;  // and found damage, which `text` names; else why it did not
    std::string text;
};

// SQLite's integrity check of the file, on a connection of its own that writes nothing (not even
// a checkpoint at its close). Any thread.
Verdict integrityOf(const std::string& path, ChatStore::LaterCheck& check) {
    Verdict verdict;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        verdict.text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return verdict;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 5000);
    {
        std::lock_guard lock(check.mutex);
        if (check.cancelled) {
            sqlite3_close(db);
            return verdict;
        }
        check.db = db;
    }
    if (const auto text = ChatStore::integrityVerdict(db)) {
        verdict.text = *text;
        verdict.known = true;
        verdict.damaged = verdict.text != "ok";
    } else {
        verdict.text = sqlite3_errmsg(db);
        // A file that reads as no database, or as damaged before the check's first row.
        const int code = sqlite3_extended_errcode(db) & 0xff;
        verdict.known = verdict.damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    std::lock_guard lock(check.mutex);
    sqlite3_close(db);
    check.db = nullptr;
    check.closed.notify_all();
    return verdict;
}

}  // namespace

void ChatStore::checkLater() {
    auto check = std::make_shared<LaterCheck>();
    checking_ = check;
    auto work = [check, store = this, path = path_, generation = generation_] {
        auto verdict = integrityOf(path, *check);
        MainQueue::async([check, store, generation, verdict = std::move(verdict)] {
            // A store that closed cancelled its check first, on this same loop.
            if (check->isCancelled()) return;
            if (!verdict.known) Log::write("消息库检查未完成: " + verdict.text);
            store->checked(generation, verdict.damaged ? verdict.text : std::string("ok"));
        });
    };
    try {
        BackgroundQueue::async(work);
    } catch (const std::system_error&) {
        // No worker to be had: the check is not skipped for it.
        auto verdict = integrityOf(path_, *check);
        checked(generation_, verdict.damaged ? verdict.text : std::string("ok"));
    }
}

void ChatStore::cancelCheck() {
    if (checking_) checking_->cancel();
    checking_.reset();
}

void ChatStore::checked(std::uint64_t generation, const std::string& verdict) {
    checking_.reset();
    // Checked was a file since set aside (a write met its damage first): the fresh one was
    // checked as it opened.
    if (generation != generation_ || verdict == "ok" || !db_) return;
    failure_ = SQLITE_CORRUPT;
    failureText_ = verdict;
    renewKeepingBatch();
}

}  // namespace kit
