#include "kit/services/chat/ChatStore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "kit/foundation/Log.h"

namespace fs = std::filesystem;

namespace {

// The store at `path`; nothing, and a failed test, when it cannot be opened.
std::unique_ptr<kit::ChatStore> openStore(const fs::path& path) {
    auto store = kit::ChatStore::open(path.string());
    if (!store) {
        ADD_FAILURE() << "cannot open " << path << ": " << store.error();
        return nullptr;
    }
    return std::move(store).value();
}

kit::ChatMessage textMessage(const std::string& id, const std::string& chatter, std::int64_t ts) {
    kit::ChatMessage message;
    message.messageId = id;
    message.conversationChatter = chatter;
    message.from = chatter;
    message.to = "me";
    message.timestamp = ts;
    message.deliveryState = kit::ChatDeliveryState::Delivered;
    kit::ChatMessageBody body;
    body.text = "text " + id;
    message.messageBodies.push_back(body);
    return message;
}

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

TEST_F(ChatStoreTest, AFileThatIsNoDatabaseIsReportedNotOverwritten) {
    const auto path = folder_ / "broken.db";
    {
        std::ofstream out(path);
        out << "this is not a database, but somebody's file";
    }
    auto opened = kit::ChatStore::open(path.string());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
    EXPECT_EQ(fs::file_size(path), 43u);
}

}  // namespace
