// The chat store against raw SQLite on the same table and rows (the floor), ratios of medians:
//   ChatStoreSave       10,000 messages saved in one transaction   (target <= 1.3x the floor)
//   ChatStoreLoadPage/0 the newest page of 20 from a store of 10,000 (target <= 1.5x the floor)
//   ChatStoreLoadPage/1 a page from the middle (a pull-down far back), for reference
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "kit/services/chat/ChatStore.h"

namespace {

// mkdtemp fills in the XXXXXX of path in place; the whole tree is removed when the folder goes out
// of scope, so each benchmark starts on an empty database.
struct TempFolder {
    std::string path = (std::filesystem::temp_directory_path() / "ovidra-bench-XXXXXX").string();
    TempFolder() { ::mkdtemp(path.data()); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Message i gets id prefix+i and a timestamp i seconds after the base; every tenth one (i = 9, 19,
// ...) belongs to someone-else, so of 10,000 messages 9,000 are in the customerservice
// conversation. Sender and receiver swap on odd i.
std::vector<std::shared_ptr<kit::ChatMessage>> messages(int count, const std::string& prefix) {
    std::vector<std::shared_ptr<kit::ChatMessage>> all;
    for (int i = 0; i < count; ++i) {
        auto& message = *all.emplace_back(std::make_shared<kit::ChatMessage>());
        message.messageId = prefix + std::to_string(i);
        message.conversationChatter = i % 10 == 9 ? "someone-else" : "customerservice";
        message.from = i % 2 ? "customerservice" : "visitor";
        message.to = i % 2 ? "visitor" : "customerservice";
        message.timestamp = 1700000000000LL + i * 1000LL;
        message.deliveryState = kit::ChatDeliveryState::Delivered;
        kit::ChatMessageBody body;
        body.text = "您好，请问怎么换照片？第 " + std::to_string(i) + " 条";
        message.messageBodies.push_back(body);
    }
    return all;
}

// The floor: the same table, one statement prepared once, the same values bound.
struct RawStore {
    sqlite3* db = nullptr;
    // Creates the table and index only if they are missing, so opening the same path again keeps
    // its rows; RawSqliteLoadPage relies on this.
    explicit RawStore(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
                     " chatter TEXT NOT NULL, sender TEXT NOT NULL, receiver TEXT NOT NULL, ts INTEGER NOT NULL,"
                     " state INTEGER NOT NULL, is_read INTEGER NOT NULL, is_group INTEGER NOT NULL, group_sender TEXT NOT"
                     " NULL, encrypted INTEGER NOT NULL, offline INTEGER NOT NULL, bodies TEXT NOT NULL, ext TEXT,"
                     " text TEXT, unsure INTEGER NOT NULL DEFAULT 0);"
                     "CREATE INDEX IF NOT EXISTS messages_by_time ON messages (chatter, ts, seq);",
                     nullptr, nullptr, nullptr);
    }
    ~RawStore() { sqlite3_close(db); }
    // One statement is prepared per call and re-bound for each row, with all rows inside a single
    // transaction, so there is one commit for the whole batch.
    void save(const std::vector<std::shared_ptr<kit::ChatMessage>>& all) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO messages (id, chatter, sender, receiver, ts, state, is_read, is_group,"
                           " group_sender, encrypted, offline, bodies, ext, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
                           " ?9, ?10, ?11, '', NULL, ?12)",
                           -1, &insert, nullptr);
        // BEGIN IMMEDIATE takes the write lock before the first insert rather than at it.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& m : all) {
            auto text = [&](int i, const std::string& s) {
                sqlite3_bind_text(insert, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            };
            text(1, m->messageId);
            text(2, m->conversationChatter);
            text(3, m->from);
            text(4, m->to);
            sqlite3_bind_int64(insert, 5, m->timestamp);
            // The state is stored as its integer value; RawSqliteLoadPage casts it back.
            sqlite3_bind_int64(insert, 6, static_cast<int>(m->deliveryState));
            // Columns 7 to 8 (is_read, is_group) and 10 to 11 (encrypted, offline) are bound to 0;
            // bodies and ext are fixed in the SQL. Only the first body's text is stored, so each
            // message needs at least one body, which messages() always gives.
            for (int i = 7; i <= 8; ++i) sqlite3_bind_int64(insert, i, 0);
            text(9, m->groupSenderName);
            for (int i = 10; i <= 11; ++i) sqlite3_bind_int64(insert, i, 0);
            text(12, m->messageBodies[0].text);
            sqlite3_step(insert);
            // The reset lets the same statement run for the next row, whose bindings replace
            // these.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
    }
};

// Building the messages is left out of the timing. The prefix changes per round ("r0-", "r1-",
// ...), so each round saves 10,000 new ids into a store that keeps growing.
void ChatStoreSave(benchmark::State& state) {
    TempFolder folder;
    auto store = kit::ChatStore::open(folder.path + "/visitor.db").value();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto all = messages(10000, "r" + std::to_string(round++) + "-");
        state.ResumeTiming();
        if (!store->save(all)) state.SkipWithError("not saved");
    }
}

// The part of a lone send the store does: one row saved as sending, a kill-safe commit of its own.
void ChatStoreSaveSending(benchmark::State& state) {
    TempFolder folder;
    auto store = kit::ChatStore::open(folder.path + "/visitor.db").value();
    auto all = messages(1, "s");
    all[0]->deliveryState = kit::ChatDeliveryState::Sending;
    int round = 0;
    for (auto _ : state) {
        // A fresh id per round makes each save a new row rather than a rewrite of the last; a
        // failure in either save or commitSending marks the run skipped.
        all[0]->messageId = "s" + std::to_string(round++);
        if (!store->save(*all[0]) || !store->commitSending()) state.SkipWithError("not saved");
    }
}

// Mirrors ChatStoreSave step for step, with the same untimed building and growing ids, so the
// ratio compares only the two ways of writing.
void RawSqliteSave(benchmark::State& state) {
    TempFolder folder;
    RawStore raw(folder.path + "/raw.db");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto all = messages(10000, "r" + std::to_string(round++) + "-");
        state.ResumeTiming();
        raw.save(all);
    }
}

void ChatStoreLoadPage(benchmark::State& state) {
    TempFolder folder;
    auto store = kit::ChatStore::open(folder.path + "/visitor.db").value();
    if (!store->save(messages(10000, "m"))) state.SkipWithError("the store could not be filled");
    // Argument 0 reads the newest page. Argument 1 uses base + 5,000,000 ms, the timestamp of
    // message 5000, so the page is the 20 customerservice messages just before it, counting down
    // from i = 4999 and skipping each i ending in 9.
    const std::int64_t before = state.range(0) ? 1700000000000LL + 5000 * 1000LL : INT64_MAX;
    for (auto _ : state) {
        auto page = store->messagesBefore("customerservice", before, 20);
        benchmark::DoNotOptimize(page);
        if (page.size() != 20) state.SkipWithError("short page");
    }
}

// The floor of a page: the same query prepared once, each row's columns read into a message.
void RawSqliteLoadPage(benchmark::State& state) {
    TempFolder folder;
    {
        // This connection closes at the end of the block, so the timed reads below run on a
        // freshly reopened file.
        RawStore raw(folder.path + "/raw.db");
        raw.save(messages(10000, "m"));
    }
    RawStore raw(folder.path + "/raw.db");
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "SELECT id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender, encrypted,"
                       " offline, bodies, ext, text FROM messages WHERE chatter = ?1 AND ts < ?2 ORDER BY ts DESC, seq"
                       " DESC LIMIT ?3",
                       -1, &query, nullptr);
    // A NULL column gives an empty string; otherwise the bytes are copied by their length.
    auto text = [&](int column) {
        const auto* p = sqlite3_column_text(query, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(query, column)) : std::string();
    };
    for (auto _ : state) {
        std::vector<std::shared_ptr<kit::ChatMessage>> page;
        // SQLITE_STATIC is fine here because the literal outlives the statement. Only the newest
        // page is read, so this is the floor for ChatStoreLoadPage/0 alone.
        sqlite3_bind_text(query, 1, "customerservice", -1, SQLITE_STATIC);
        sqlite3_bind_int64(query, 2, INT64_MAX);
        sqlite3_bind_int64(query, 3, 20);
        // Rows come newest first (ts, then seq, descending); reversing at the end turns the page
        // oldest first, and that cost is part of the floor.
        while (sqlite3_step(query) == SQLITE_ROW) {
            auto m = std::make_shared<kit::ChatMessage>();
            m->messageId = text(0);
            m->conversationChatter = text(1);
            m->from = text(2);
            m->to = text(3);
            m->timestamp = sqlite3_column_int64(query, 4);
            m->deliveryState = static_cast<kit::ChatDeliveryState>(sqlite3_column_int64(query, 5));
            m->groupSenderName = text(8);
            kit::ChatMessageBody body;
            body.text = text(13);
            m->messageBodies.push_back(std::move(body));
            page.push_back(std::move(m));
        }
        // The reset ends the read so the statement can run again; the next iteration binds its
        // values again.
        sqlite3_reset(query);
        std::reverse(page.begin(), page.end());
        benchmark::DoNotOptimize(page);
    }
    sqlite3_finalize(query);
}

// Save runs five repetitions for its median. SaveSending runs once in microseconds and is in no
// ratio. Arg(0) and Arg(1) give the names /0 and /1 that main looks up.
BENCHMARK(ChatStoreSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ChatStoreSaveSending)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSqliteSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ChatStoreLoadPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(RawSqliteLoadPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Does nothing unless both medians exist. Each median is a (wall, CPU) pair, and the printed
    // ratios divide ours by the floor's.
    auto ratio = [&](const char* what, const std::string& ours, const std::string& floor, double target) {
        if (!reporter.medians.count(ours) || !reporter.medians.count(floor)) return;
        const auto [wall, cpu] = reporter.medians[ours];
        const auto [floorWall, floorCpu] = reporter.medians[floor];
        std::printf("%-34s %.2fx the floor in wall time, %.2fx in CPU time (target <= %.1fx)\n", what,
                    wall / floorWall, cpu / floorCpu, target);
    };
    ratio("10,000 saves in one transaction", "ChatStoreSave", "RawSqliteSave", 1.3);
    // Only /0 is compared, since the middle page has no floor.
    ratio("newest page of 20", "ChatStoreLoadPage/0", "RawSqliteLoadPage", 1.5);
    benchmark::Shutdown();
    return 0;
}
