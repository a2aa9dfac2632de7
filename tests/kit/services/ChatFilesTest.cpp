// What the chat and the device keep on disk is private: 0600 files in 0700 folders, whatever the
// umask and the mode of the data folder the user made, the store's -wal and -shm files included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/services/chat/ChatClient.h"

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class ChatFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousMask_ = ::umask(0);
        folder_ = fs::temp_directory_path() / ("chat-files-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);  // the user's own folder, open to reading
        previousSettings_ = kit::Settings::standard().folderPath();
        kit::Settings::openStandard(folder_.string());
        kit::Device::setIdentifierForVendorOverride(std::nullopt);
    }
    void TearDown() override {
        ::umask(previousMask_);
        // An earlier test's folder that is gone stays gone: opening it would make it again.
        if (!previousSettings_.empty() && fs::exists(previousSettings_)) kit::Settings::openStandard(previousSettings_);
        fs::remove_all(folder_);
    }

    // Every file and folder under the data folder, the folder itself left as the user made it.
    void expectAllPrivate() {
        int seen = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            ++seen;
            EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
        }
        EXPECT_GT(seen, 0);
        EXPECT_EQ(modeOf(folder_), 0755u);
    }

    mode_t previousMask_ = 0;
    std::string previousSettings_;
    fs::path folder_;
};

TEST_F(ChatFilesTest, EverythingTheChatAndTheDeviceWriteIsPrivateUnderAnOpenUmask) {
    kit::Settings::standard().set("kUserIdCard", "110101199003071234");
    EXPECT_EQ(kit::Device::identifierForVendor().size(), 36u);

    kit::ChatClientOptions options;
    options.port = 0;  // no server: the store still opens for the log-in
    auto client = kit::ChatClient::create(options);
    client->asyncLogin("visitor", "secret");
    ASSERT_TRUE(client->store());
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = "customerservice";
    message->messageBodies.push_back(kit::ChatClient::textBody("我的身份证号 110101199003071234"));
    client->asyncSendMessage(message);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fs::exists(client->store()->path() + "-wal"));
    EXPECT_TRUE(fs::exists(client->store()->path() + "-shm"));

    kit::Bitmap picture{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 90)};
    ASSERT_TRUE(client->imageBody(picture, "image.jpg", 0.6));
    const auto voice = folder_ / "recorded.amr";
    { std::ofstream(voice) << "#!AMR\n"; }
    ASSERT_EQ(::chmod(voice.c_str(), 0600), 0);
    ASSERT_TRUE(client->voiceBody(voice.string(), "voice", 2));
    kit::RunLoop::main().runUntilIdle();
    expectAllPrivate();
    client.reset();
}

TEST_F(ChatFilesTest, FilesAnOlderRunLeftReadableBecomePrivateWhenOpened) {
    const auto chat = folder_ / "chat";
    ASSERT_EQ(::mkdir(chat.c_str(), 0755), 0);
    const auto db = chat / "visitor.db";
    {
        auto store = kit::ChatStore::open(db.string());
        ASSERT_TRUE(store);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        { std::ofstream(db.string() + suffix, std::ios::app); }
        ASSERT_EQ(::chmod((db.string() + suffix).c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod(chat.c_str(), 0755), 0);
    { std::ofstream(folder_ / "vendor-identifier") << "12345678-1234-1234-1234-123456789ABC\n"; }
    ASSERT_EQ(::chmod((folder_ / "vendor-identifier").c_str(), 0644), 0);

    EXPECT_EQ(kit::Device::identifierForVendor(), "12345678-1234-1234-1234-123456789ABC");
    auto store = kit::ChatStore::open(db.string());
    ASSERT_TRUE(store);
    expectAllPrivate();
}

}  // namespace
