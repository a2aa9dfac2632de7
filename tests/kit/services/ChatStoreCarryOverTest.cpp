// A damaged chat store's carry-over stopped at each of its steps (the process killed there), or
// met by a second damage midway: the next start finds every message that read of the damaged
// store, each once, and what was sent meanwhile. The same when the open leaves its check to a
// worker.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatStore.h"
#include "support/ChatStoreFiles.h"

namespace {

using namespace testsupport::chatstore;
using Step = kit::ChatStore::CarryStep;

constexpr Step kSteps[] = {Step::Marked, Step::JournalMoved, Step::SetAside, Step::FreshMade,
                           Step::Copied, Step::Committed,    Step::Reopened};

const char* nameOf(Step step) {
    static const char* const names[] = {"marked", "journal moved", "set aside", "fresh made",
                                        "copied", "committed",     "reopened"};
    return names[static_cast<int>(step)];
}

// Runs `work` in a child process that kills itself (no destructor, no checkpoint) when the
// carry-over reaches `step` for the `nth` time; whether it was killed there.
bool killedAt(Step step, const std::function<void()>& work, int nth = 1) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        int seen = 0;
        kit::ChatStore::setCarryHook([&](Step reached) {
            if (reached == step && ++seen == nth) ::kill(::getpid(), SIGKILL);
        });
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Junk over the first bytes of a file: a -wal's header, whose salts and checksum every frame
// after it must match.
void garble(const fs::path& file, std::size_t bytes = 32) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out << std::string(bytes, 'Z');
}

class ChatStoreCarryOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("chat-carry-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = folder_ / "me.db";
    }
    void TearDown() override {
        kit::ChatStore::setCarryHook(nullptr);
        fs::remove_all(folder_);
    }

    // The files of a store of `count` messages on many pages (one removed, the archive read to a
    // point), optionally damaged, and the newest messages only in its -wal, as a killed app leaves
    // them; or, with its id index damaged (which only the check of every page finds), without a
    // -wal.
    struct Files {
        std::string database, wal;
    };
    enum class Damage { None, Pages, Index };
    Files made(int count, Damage damage) {
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
        auto store = openStore(path_);
        if (!store) return {};
        std::vector<std::shared_ptr<kit::ChatMessage>> history;
        for (int i = 0; i < count; ++i) {
            auto message =
                std::make_shared<kit::ChatMessage>(textMessage("old" + std::to_string(i), "desk", i));
            message->messageBodies[0].text = std::string(300, 'a' + i % 26);
            history.push_back(message);
        }
        EXPECT_TRUE(store->save(history));
        EXPECT_TRUE(store->remove("old7"));
        EXPECT_TRUE(store->setArchivePoint({"archive-9", 1700000000000}, 0));
        store.reset();
        if (damage == Damage::Pages) {
            // A few pages of messages zeroed: the open's check fails, the rest reads.
            const auto leaves = leafPages(path_, "messages");
            for (std::size_t i = 1; i <= 3; ++i) overwritePage(path_, leaves[i * leaves.size() / 4], '\0');
        } else if (damage == Damage::Index) {
            overwritePage(path_, rootPage(path_, "sqlite_autoindex_messages_1"), '\0');
            return {contents(path_), {}};
        }
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (int i = 0; i < 5; ++i) {
            const std::string id = "wal" + std::to_string(i);
            const std::string sql =
                "INSERT INTO messages (id, chatter, sender, receiver, ts, state, is_read, is_group, "
                "group_sender,"
                " encrypted, offline, bodies, text) VALUES ('" +
                id + "', 'desk', 'desk', 'me', " + std::to_string(5000 + i) +
                ", 2, 0, 0, '', 0, 0, '', 'text " + id + "')";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        Files files{contents(path_), contents(path_.string() + "-wal")};
        EXPECT_FALSE(files.wal.empty());
        return files;
    }
    void put(const Files& files) {
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
        std::ofstream(path_, std::ios::binary) << files.database;
        if (!files.wal.empty()) std::ofstream(path_.string() + "-wal", std::ios::binary) << files.wal;
    }
    // The messages an uninterrupted carry-over takes of the damaged files as they are now.
    std::set<std::string> readable() {
        const auto copy = folder_ / "reference";
        fs::create_directories(copy);
        for (const char* suffix : {"", "-wal"})
            if (fs::exists(path_.string() + suffix))
                fs::copy_file(path_.string() + suffix, copy.string() + "/me.db" + suffix);
        std::set<std::string> ids;
        if (auto store = openStore(copy / "me.db")) ids = idsOf(*store, "desk");
        fs::remove_all(copy);
        return ids;
    }
    std::vector<fs::path> marks() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename().string().starts_with("me.db.carry-")) out.push_back(entry.path());
        return out;
    }
    // The next start, and the one after: `expected` each once, the removal and archive point
    // kept, one file set aside, none left marked.
    void expectEveryMessageOnce(const std::set<std::string>& expected, bool setAside = true) {
        for (int start = 0; start < 2; ++start) {
            auto store = openStore(path_);
            ASSERT_TRUE(store);
            EXPECT_EQ(idsOf(*store, "desk"), expected);
            EXPECT_EQ(store->count("desk"), static_cast<int>(expected.size()));
            EXPECT_TRUE(store->knows("old7"));
            EXPECT_FALSE(store->checking());
            EXPECT_FALSE(store->contains("old7"));
            ASSERT_TRUE(store->archivePoint());
            EXPECT_EQ(store->archivePoint()->after, "archive-9");
        }
        EXPECT_TRUE(marks().empty());
        EXPECT_EQ(keptAside(path_).empty(), !setAside);
    }

    fs::path folder_, path_;
};

TEST_F(ChatStoreCarryOverTest, AKillAtAnyStepOfTheOpensCarryOverLosesNothingThatReads) {
    const auto damaged = made(1200, Damage::Pages);
    const auto expected = readable();
    ASSERT_GT(expected.size(), 800u);
    ASSERT_TRUE(expected.contains("wal4"));
    for (const Step step : kSteps) {
        SCOPED_TRACE(nameOf(step));
        put(damaged);
        ASSERT_TRUE(killedAt(step, [&] { (void)kit::ChatStore::open(path_.string()); }));
        expectEveryMessageOnce(expected);
        // Kept as it was found, with its -wal.
        const auto aside = keptAside(path_);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(contents(aside[0]), damaged.database);
        EXPECT_EQ(contents(aside[0].string() + "-wal"), damaged.wal);
    }
}

// Damage found while the store is open (a write meets it): the renewal stopped at each step.
TEST_F(ChatStoreCarryOverTest, AKillAtAnyStepOfARenewalLosesNothingThatWasStored) {
    const auto healthy = made(600, Damage::None);
    const auto stored = readable();
    for (const Step step : kSteps) {
        SCOPED_TRACE(nameOf(step));
        put(healthy);
        ASSERT_TRUE(killedAt(step, [&] {
            auto store = kit::ChatStore::open(path_.string());
            if (!store) return;
            // Under the open store: its pages into the file, the id index zeroed.
            runSql(path_, "PRAGMA wal_checkpoint(TRUNCATE)");
            overwritePage(path_, rootPage(path_, "sqlite_autoindex_messages_1"), '\0');
            runSql(path_, "PRAGMA user_version=2");
            (*store)->save(textMessage("new", "desk", 9000));
        }));
        // The write was under way when the app was killed: it may or may not be there.
        auto store = openStore(path_);
        ASSERT_TRUE(store);
        auto ids = idsOf(*store, "desk");
        ids.erase("new");
        store.reset();
        EXPECT_EQ(ids, stored);
        auto withNew = stored;
        if (openStore(path_)->contains("new")) withNew.insert("new");
        expectEveryMessageOnce(withNew);
    }
}

// The fresh store goes bad under the copy (its -wal's header garbled, or its files once the copy
// is committed), then the app is killed after a send: the first set-aside file is still read,
// and the send (at the open, or the one that met the damage) is kept.
TEST_F(ChatStoreCarryOverTest, ASecondDamageDuringTheCarryOverLeavesTheFirstSetAsideFileASource) {
    const auto healthy = made(1200, Damage::None);
    const auto stored = readable();
    const auto damaged = made(1200, Damage::Pages);
    const auto readableOfDamaged = readable();
    const fs::path wal = path_.string() + "-wal";
    const struct Case {
        const char* what;
        Step at;
        std::function<void()> damage;
    } cases[] = {
        {"the fresh -wal's header garbled mid-copy", Step::Copied, [&] { garble(wal); }},
        {"the fresh file garbled once committed", Step::Committed, [&] { garble(path_, 4096); }},
        {"the fresh -wal garbled once committed", Step::Committed, [&] { garble(wal, 4096); }},
        {"the fresh -wal cut to its header once committed", Step::Committed,
         [&] { fs::resize_file(wal, 32); }},
    };
    for (const auto& c : cases) {
        for (const bool opening : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (opening ? ", at the open" : ", at a send"));
            put(opening ? damaged : healthy);
            const auto& expected = opening ? readableOfDamaged : stored;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                bool done = false;
                kit::ChatStore::setCarryHook([&](Step step) {
                    if (step == c.at && !done && fs::exists(path_)) {
                        done = true;
                        c.damage();
                    }
                });
                auto store = kit::ChatStore::open(path_.string());
                if (!store) ::_exit(1);
                if (!opening) {
                    runSql(path_, "PRAGMA wal_checkpoint(TRUNCATE)");
                    overwritePage(path_, rootPage(path_, "sqlite_autoindex_messages_1"), '\0');
                    runSql(path_, "PRAGMA user_version=2");
                }
                auto send = textMessage("send", "desk", 9000);
                send.from = "me";
                send.deliveryState = kit::ChatDeliveryState::Sending;
                if (!(*store)->save(send) || !(*store)->commitSending()) ::_exit(2);
                ::kill(::getpid(), SIGKILL);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
            auto withSend = expected;
            withSend.insert("send");
            expectEveryMessageOnce(withSend);
            EXPECT_EQ(openStore(path_)->message("send")->deliveryState, kit::ChatDeliveryState::Failed);
        }
    }
}

// The check of every page left to a worker (the store opens at the app's start): a damaged store
// opens at once, and when the check comes back it is set aside as at the open, with a send made
// meanwhile; a healthy one is left as it is.
TEST_F(ChatStoreCarryOverTest, ACheckLeftToAWorkerSetsADamagedStoreAsideWhenItComesBack) {
    const auto healthy = made(600, Damage::None);
    const auto stored = readable();
    const auto damaged = made(600, Damage::Index);
    const auto readableOfDamaged = readable();
    for (const bool isDamaged : {true, false}) {
        SCOPED_TRACE(isDamaged ? "damaged" : "healthy");
        put(isDamaged ? damaged : healthy);
        kit::Log::startCapture();
        auto opened = kit::ChatStore::open(path_.string(), kit::ChatStore::Check::Later);
        ASSERT_TRUE(opened);
        auto store = std::move(opened).value();
        EXPECT_TRUE(keptAside(path_).empty());
        auto send = textMessage("send", "desk", 9000);
        send.from = "me";
        send.deliveryState = kit::ChatDeliveryState::Sending;
        ASSERT_TRUE(store->save(send));
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !store->checking(); }));
        EXPECT_EQ(kit::Log::capturedContains("消息库已损坏"), isDamaged);
        kit::Log::stopCapture();
        EXPECT_TRUE(store->commitSending());
        EXPECT_EQ(keptAside(path_).size(), isDamaged ? 1u : 0u);
        store.reset();
        auto expected = isDamaged ? readableOfDamaged : stored;
        expected.insert("send");
        expectEveryMessageOnce(expected, isDamaged);
    }
}

// A store closed while its check runs stops the check: nothing of it is left to come back.
TEST_F(ChatStoreCarryOverTest, AStoreClosedWhileItsCheckRunsLeavesNothingOfIt) {
    put(made(600, Damage::Index));
    for (int i = 0; i < 20; ++i) {
        auto store = kit::ChatStore::open(path_.string(), kit::ChatStore::Check::Later);
        ASSERT_TRUE(store);
    }
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(keptAside(path_).empty());
    EXPECT_TRUE(kit::BackgroundQueue::waitUntilIdle());
}

}  // namespace
