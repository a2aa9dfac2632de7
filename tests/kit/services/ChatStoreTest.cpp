#include "kit/services/chat/ChatStore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <sqlite3.h>

#include "kit/foundation/Log.h"
#include "support/ChatStoreFiles.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport::chatstore;

class ChatStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("chat-store-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        store_ = openStore(folder_ / "me.db");
        ASSERT_TRUE(store_);
    }
    void TearDown() override {
        store_.reset();
        fs::remove_all(folder_);
    }
    fs::path folder_;
    std::unique_ptr<kit::ChatStore> store_;
};

TEST_F(ChatStoreTest, PagesBackByTimeOldestFirstPerConversation) {
    for (int i = 0; i < 45; ++i) store_->save(textMessage("m" + std::to_string(i), "desk", 1000 + i * 10));
    store_->save(textMessage("other", "someone", 1200));
    auto newest = store_->messagesBefore("desk", INT64_MAX, 20);
    ASSERT_EQ(newest.size(), 20u);
    EXPECT_EQ(newest.front()->messageId, "m25");
    EXPECT_EQ(newest.back()->messageId, "m44");
    auto older = store_->messagesBefore("desk", newest.front()->timestamp, 20);
    EXPECT_EQ(older.front()->messageId, "m5");
    EXPECT_EQ(older.back()->messageId, "m24");
    EXPECT_EQ(store_->messagesBefore("desk", older.front()->timestamp, 20).size(), 5u);
    EXPECT_TRUE(store_->messagesBefore("desk", 1000, 20).empty());
    EXPECT_EQ(store_->chatters(), (std::vector<std::string>{"desk", "someone"}));
}

TEST_F(ChatStoreTest, KeepsBodiesExtAndStateAcrossAReopen) {
    auto message = textMessage("img", "desk", 5);
    message.messageBodies[0].type = kit::ChatBodyType::Image;
    message.messageBodies[0].remotePath = "http://127.0.0.1:1/a.jpg";
    message.messageBodies[0].thumbnailLocalPath = "/tmp/a-thumb.jpg";
    message.messageBodies[0].thumbnailState = kit::ChatAttachmentState::Downloaded;
    message.messageBodies[0].size = {640, 480};
    message.ext = kit::Value(kit::Value::Dict{{"isPlayed", false}, {"note", "it's \"quoted\"; DROP TABLE messages"}});
    ASSERT_TRUE(store_->save(message));
    store_.reset();
    store_ = openStore(folder_ / "me.db");
    ASSERT_TRUE(store_);
    auto back = store_->message("img");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->firstBody()->type, kit::ChatBodyType::Image);
    EXPECT_EQ(back->firstBody()->remotePath, "http://127.0.0.1:1/a.jpg");
    EXPECT_EQ(back->firstBody()->thumbnailLocalPath, "/tmp/a-thumb.jpg");
    EXPECT_EQ(back->firstBody()->thumbnailState, kit::ChatAttachmentState::Downloaded);
    EXPECT_EQ(back->firstBody()->size.width, 640);
    EXPECT_EQ(back->ext["note"].textOr(), "it's \"quoted\"; DROP TABLE messages");
    EXPECT_EQ(back->deliveryState, kit::ChatDeliveryState::Delivered);
}

// Older runs stored an attachment's path as they were given the data folder, relative to the
// directory they started in ("d1/chat/me-files/a.jpg"): it opens as the file in the store's own
// folder of files, wherever this run started. Absolute paths, and paths that name no folder of
// files, stay as they were.
TEST_F(ChatStoreTest, AttachmentPathsStoredRelativeByEarlierRunsOpenInTheStoresFolder) {
    struct Case {
        std::string stored;
        std::string opened;
    };
    const Case cases[] = {
        {"d1/chat/me-files/a.jpg", (folder_ / "me-files" / "a.jpg").string()},
        {"../elsewhere/d1/chat/files/b.amr", (folder_ / "files" / "b.amr").string()},
        {"/data/chat/me-files/c.jpg", "/data/chat/me-files/c.jpg"},
        {"c.jpg", "c.jpg"},
        {"d1/chat/..", "d1/chat/.."},
        {"", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        auto message = textMessage("att" + std::to_string(n), "desk", n);
        message.messageBodies[0].type = kit::ChatBodyType::Image;
        message.messageBodies[0].localPath = c.stored;
        message.messageBodies[0].thumbnailLocalPath = c.stored;
        ASSERT_TRUE(store_->save(message));
    }
    store_.reset();
    store_ = openStore(folder_ / "me.db");
    ASSERT_TRUE(store_);
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ++n;
        auto back = store_->message("att" + std::to_string(n));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->firstBody()->localPath, c.opened);
        EXPECT_EQ(back->firstBody()->thumbnailLocalPath, c.opened);
    }
}

TEST_F(ChatStoreTest, AMessageStoredAsSendingSurvivesAKilledAppAndOpensAsFailed) {
    const std::string path = (folder_ / "killed.db").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = kit::ChatStore::open(path).value();
        auto message = textMessage("in-flight", "desk", 7);
        message.deliveryState = kit::ChatDeliveryState::Sending;
        store->save(message);
        store->save(textMessage("delivered", "desk", 8));
        ::kill(::getpid(), SIGKILL);  // no destructor, no checkpoint
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto reopened = openStore(path);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->count("desk"), 2);
    EXPECT_EQ(reopened->message("in-flight")->deliveryState, kit::ChatDeliveryState::Failed);
    EXPECT_EQ(reopened->message("delivered")->deliveryState, kit::ChatDeliveryState::Delivered);
}

TEST_F(ChatStoreTest, BatchesOfRowsOnTheirWayCommitWithoutAnError) {
    kit::Log::startCapture();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            auto message =
                textMessage("s" + std::to_string(round) + std::to_string(i), "desk", 10 * round + i);
            message.deliveryState = kit::ChatDeliveryState::Sending;
            EXPECT_TRUE(store_->save(message));
        }
        // Once by the client before it hands the sends over, once by the next other write.
        if (round == 0)
            EXPECT_TRUE(store_->commitSending());
        else
            EXPECT_TRUE(store_->save(textMessage("answer", "desk", 30)));
        EXPECT_TRUE(
            store_->updateDeliveryState("s" + std::to_string(round) + "0", kit::ChatDeliveryState::Pending));
    }
    const auto lines = kit::Log::captured();
    EXPECT_FALSE(kit::Log::capturedContains("消息库出错")) << (lines.empty() ? "" : lines.front());
    kit::Log::stopCapture();
    EXPECT_EQ(store_->count("desk"), 7);
}

// The store's log lines of the last capture, each one line.
void expectOneLinePerEvent() {
    for (const auto& line : kit::Log::captured()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST_F(ChatStoreTest, ADamagedStoreIsKeptAsideAndAFreshOneServesThisStartAndTheNext) {
    // A store of a few pages, closed cleanly (its -wal folded in), then damaged.
    const auto path = folder_ / "me.db";
    for (int i = 0; i < 60; ++i) {
        auto message = textMessage("old" + std::to_string(i), "desk", i);
        message.messageBodies[0].text = std::string(300, 'a' + i % 26);
        ASSERT_TRUE(store_->save(message));
    }
    ASSERT_TRUE(store_->remove("old59"));
    ASSERT_TRUE(store_->setArchivePoint({"archive-7", 1700000000000}, 0));
    store_.reset();
    const std::string healthy = contents(path);
    ASSERT_GT(healthy.size(), 4u * 4096);
    // What still reads of the damaged file is carried into the fresh one: every message (and
    // the removals and archive point) when only an index is damaged, some when pages are lost.
    const struct Case {
        const char* what;
        std::function<void()> damage;
        int fewest, most;  // messages carried
    } cases[] = {
        {"not a database",
         [&] { std::ofstream(path, std::ios::trunc) << "this is not a database, but somebody's file"; }, 0,
         0},
        {"cut in half", [&] { fs::resize_file(path, healthy.size() / 2); }, 0, 58},
        // The rows before and after the lost page.
        {"a page of messages in the middle zeroed",
         [&] {
             const auto leaves = leafPages(path, "messages");
             overwritePage(path, leaves[leaves.size() / 2], '\0');
         },
         30, 58},
        {"header only", [&] { fs::resize_file(path, 100); }, 0, 0},
        {"page 2 zeroed",
         [&] {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);
             file << std::string(4096, '\0');
         },
         0, 0},
        {"a table of another shape",
         [&] { runSql(path, "DROP TABLE messages; CREATE TABLE messages (id TEXT)"); }, 0, 0},
        // The table reads well: only a check of the indexes shows these.
        {"the time index zeroed", [&] { overwritePage(path, rootPage(path, "messages_by_time"), '\0'); }, 59,
         59},
        {"the id index zeroed",
         [&] { overwritePage(path, rootPage(path, "sqlite_autoindex_messages_1"), '\0'); }, 59, 59},
        {"the time index garbled",
         [&] { overwritePage(path, rootPage(path, "messages_by_time"), 'Z', 2048); }, 59, 59},
        {"the id index garbled",
         [&] { overwritePage(path, rootPage(path, "sqlite_autoindex_messages_1"), 'Z', 2048); }, 59, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(path, std::ios::binary) << healthy;
        c.damage();
        const std::string damaged = contents(path);
        kit::Log::startCapture();
        auto fresh = openStore(path);
        EXPECT_TRUE(kit::Log::capturedContains("消息库已损坏"));
        expectOneLinePerEvent();
        ASSERT_TRUE(fresh);
        const int carried = fresh->count("desk");
        EXPECT_GE(carried, c.fewest);
        EXPECT_LE(carried, c.most);
        EXPECT_TRUE(kit::Log::capturedContains("取回 " + std::to_string(carried) + " 条消息"));
        kit::Log::stopCapture();
        if (c.fewest > 0) {
            EXPECT_TRUE(fresh->contains("old0"));
            EXPECT_TRUE(fresh->contains("old58"));
            EXPECT_TRUE(fresh->knows("old59"));
            ASSERT_TRUE(fresh->archivePoint());
            EXPECT_EQ(fresh->archivePoint()->after, "archive-7");
        }
        const auto aside = keptAside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(contents(aside[0]), damaged);
        ASSERT_TRUE(fresh->save(textMessage("new", "desk", 100)));
        fresh.reset();
        // The next start opens the fresh store with what this one wrote.
        auto next = openStore(path);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->count("desk"), carried + 1);
        EXPECT_TRUE(next->contains("new"));
        EXPECT_EQ(keptAside(path).size(), 1u);
    }
}

TEST_F(ChatStoreTest, AStoreWithoutItsTableIsMadeAgainWithTheCurrentColumns) {
    const auto path = folder_ / "me.db";
    store_.reset();
    runSql(path, "DROP TABLE messages");  // the version still says current
    for (int start = 0; start < 2; ++start) {
        store_ = openStore(path);
        ASSERT_TRUE(store_);
        auto message = textMessage("m" + std::to_string(start), "me", 10 + start);
        message.from = "me";
        ASSERT_TRUE(store_->save(message));
        ASSERT_TRUE(
            store_->updateDeliveryStates({{message.messageId, kit::ChatDeliveryState::Failed, true}}));
        EXPECT_EQ(store_->unsureFailures("me").size(), static_cast<std::size_t>(start + 1));
        store_.reset();
    }
    EXPECT_TRUE(keptAside(path).empty());
}

// Damage that shows only once the store is open: the write that meets it sets the store aside as
// the open would, with everything that still reads of it, is made on the fresh store, and says so
// in the log; the next start finds it all.
TEST_F(ChatStoreTest, AWriteThatMeetsDamageSetsTheStoreAsideAndIsKeptInAFreshOne) {
    const auto path = folder_ / "me.db";
    std::vector<std::shared_ptr<kit::ChatMessage>> history;
    for (int i = 0; i < 20000; ++i)
        history.push_back(
            std::make_shared<kit::ChatMessage>(textMessage("old" + std::to_string(i), "desk", i)));
    const struct Case {
        const char* what;
        kit::ChatDeliveryState state;
    } cases[] = {{"a message that arrived", kit::ChatDeliveryState::Delivered},
                 {"a message on its way", kit::ChatDeliveryState::Sending}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_.reset();
        fs::remove_all(folder_);
        store_ = openStore(path);
        ASSERT_TRUE(store_);
        ASSERT_TRUE(store_->save(history));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(store_->save(textMessage("just-before" + std::to_string(i), "desk", 30000 + i)));
        // Under the open store: its pages into the file, the id index zeroed, then another write,
        // after which the store reads its pages afresh.
        runSql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
        overwritePage(path, rootPage(path, "sqlite_autoindex_messages_1"), '\0');
        runSql(path, "PRAGMA user_version=2");

        kit::Log::startCapture();
        auto message = textMessage("new", "desk", 40000);
        message.deliveryState = c.state;
        EXPECT_TRUE(store_->save(message));
        EXPECT_TRUE(store_->commitSending());
        EXPECT_TRUE(kit::Log::capturedContains("消息库已损坏"));
        EXPECT_TRUE(kit::Log::capturedContains("取回 20003 条消息"));
        for (const auto& line : kit::Log::captured())
            EXPECT_EQ(line.find("text new"), std::string::npos) << line;
        kit::Log::stopCapture();
        EXPECT_EQ(keptAside(path).size(), 1u);
        store_.reset();

        auto next = openStore(path);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->contains("new"));
        EXPECT_TRUE(next->contains("just-before2"));
        EXPECT_EQ(next->count("desk"), 20004);
        EXPECT_EQ(keptAside(path).size(), 1u);
    }
}

// Damage while the store is open that no statement meets: SQLite writes on through its cache and
// index of the -wal, and would fold this run's writes into the damaged file at the end. The store
// notices at its next write, says so, and that write and every later one go to a fresh store with
// all that still reads of the old one; the next start finds it all.
TEST_F(ChatStoreTest, DamageWhileOpenIsNoticedAndWhatIsWrittenAfterItIsKept) {
    const auto path = folder_ / "me.db";
    const auto wal = fs::path(path.string() + "-wal");
    std::mt19937 random(7);
    auto scramble = [&](const fs::path& file) {
        const auto size = fs::file_size(file);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out << bytes;
    };
    const struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"the whole file random", [&] { scramble(path); }},
        {"truncated", [&] { fs::resize_file(path, fs::file_size(path) / 2); }},
        {"the header only", [&] { fs::resize_file(path, 100); }},
        {"emptied", [&] { fs::resize_file(path, 0); }},
        {"the -wal random", [&] { scramble(wal); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_.reset();
        fs::remove_all(folder_);
        store_ = openStore(path);
        ASSERT_TRUE(store_);
        std::set<std::string> expected;
        for (int i = 0; i < 60; ++i) {
            auto message = textMessage("old" + std::to_string(i), "desk", i);
            message.messageBodies[0].text = std::string(300, 'a' + i % 26);
            ASSERT_TRUE(store_->save(message));
            expected.insert(message.messageId);
        }
        // The next start: the history in the file, this run's first messages in the -wal.
        store_.reset();
        store_ = openStore(path);
        ASSERT_TRUE(store_);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(store_->save(textMessage("run" + std::to_string(i), "desk", 100 + i)));
            expected.insert("run" + std::to_string(i));
        }
        ASSERT_TRUE(fs::exists(wal));
        c.damage();

        // Two sends, their acknowledgements and two answers.
        kit::Log::startCapture();
        for (int i = 0; i < 2; ++i) {
            auto own = textMessage("own" + std::to_string(i), "desk", 200 + 2 * i);
            own.from = "me";
            own.deliveryState = kit::ChatDeliveryState::Sending;
            EXPECT_TRUE(store_->save(own));
            EXPECT_TRUE(store_->commitSending());
            EXPECT_TRUE(store_->updateDeliveryState(own.messageId, kit::ChatDeliveryState::Delivered));
            EXPECT_TRUE(store_->save(textMessage("answer" + std::to_string(i), "desk", 201 + 2 * i)));
            expected.insert({own.messageId, "answer" + std::to_string(i)});
        }
        EXPECT_TRUE(kit::Log::capturedContains("消息库已损坏"));
        kit::Log::stopCapture();
        store_.reset();

        auto next = openStore(path);
        ASSERT_TRUE(next);
        EXPECT_EQ(idsOf(*next, "desk"), expected);
        const auto acknowledged = next->message("own1");
        ASSERT_TRUE(acknowledged);
        EXPECT_EQ(acknowledged->deliveryState, kit::ChatDeliveryState::Delivered);
        EXPECT_EQ(keptAside(path).size(), 1u);
    }
}

// A removed message stays known (the server's archive may still hold it) until the archive has
// been read past it; the point the next read starts from outlives the app.
TEST_F(ChatStoreTest, WhatWasRemovedIsKnownUntilTheArchiveIsReadPastIt) {
    for (const char* id : {"a", "b"}) ASSERT_TRUE(store_->save(textMessage(id, "desk", 1)));
    ASSERT_TRUE(store_->save(textMessage("c", "someone", 2)));
    EXPECT_FALSE(store_->archivePoint());
    ASSERT_TRUE(store_->remove("a"));
    ASSERT_TRUE(store_->removeAll("desk"));
    const auto readFrom = store_->lastRemoval();
    ASSERT_TRUE(store_->remove("c"));  // while the read is under way
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(store_->contains(id)) << id;
        EXPECT_TRUE(store_->knows(id)) << id;
    }
    EXPECT_FALSE(store_->knows("never-seen"));

    ASSERT_TRUE(store_->setArchivePoint({"archive-42", 1700000000000}, readFrom));
    store_ = openStore(folder_ / "me.db");
    ASSERT_TRUE(store_);
    const auto point = store_->archivePoint();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->after, "archive-42");
    EXPECT_EQ(point->stamp, 1700000000000);
    EXPECT_FALSE(store_->knows("a"));
    EXPECT_FALSE(store_->knows("b"));
    EXPECT_TRUE(store_->knows("c"));
}

}  // namespace
