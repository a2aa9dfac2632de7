// The visitor account moves to a new one only when its own password is lost, once, and the move
// survives a stop at any step with the whole history and its files.
#include "support/EMIMHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"

#include "EMIMHelperFixture.h"

namespace fs = std::filesystem;

namespace {

class EMIMHelperAccountMoveTest : public support_test::EMIMHelperFixture {
protected:
    void TearDown() override {
        if (server_) server_->refuseLogIns(std::nullopt);
        EMIMHelperFixture::TearDown();
    }

public:
    std::string stored(const char* key) { return sim_->settings().text(key).value_or("(none)"); }
    fs::path moveFile() const { return fs::path(sim_->settings().folderPath()) / "chat-account-move"; }
    // The new account the kept move names; empty when none is kept.
    std::string keptMoveTarget() const {
        std::ifstream in(moveFile());
        std::string from, to;
        std::getline(in, from);
        std::getline(in, to);
        return to;
    }

    // Both the settings and the kept password damaged, as a new process reads them.
    void losePassword() {
        std::ofstream(sim_->settings().filePath(), std::ios::trunc) << "{\"username\": ";
        std::ofstream(keptFile(), std::ios::binary | std::ios::trunc) << "\x01\xff junk";
        kit::Settings::openStandard(sim_->settings().folderPath());
        ASSERT_FALSE(sim_->settings().has(kCSEMUsername));
    }

    // Moves the app's clock on a second at a time, each second's log-ins answered before the next.
    void pass(int seconds) {
        auto& client = kit::ChatClient::shared();
        for (int i = 0; i < seconds; ++i) {
            kit::RunLoop::main().advance(1);
            ASSERT_TRUE(kit::RunLoop::main().runUntil(
                [&] {
                    return answers_->answers.size() ==
                           static_cast<std::size_t>(client.loginsAsked() + client.reconnectsAsked());
                },
                60));
        }
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        kit::RunLoop::main().runUntilIdle();
    }

    // Sends the desk a picture and waits until the server took it.
    std::shared_ptr<kit::ChatMessage> sendPicture() {
        auto& client = kit::ChatClient::shared();
        kit::Bitmap picture;
        picture.width = picture.height = 64;
        picture.rgba.assign(64 * 64 * 4, 0x80);
        auto body = client.imageBody(picture, "相片", 0.8);
        EXPECT_TRUE(body);
        if (!body) return nullptr;
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = kDesk;
        message->messageBodies.push_back(*body);
        client.asyncSendMessage(message);
        EXPECT_TRUE(kit::RunLoop::main().runUntil(
            [&] { return message->deliveryState == kit::ChatDeliveryState::Delivered; }, 60));
        return message;
    }

    // The picture files in an account's folder.
    std::vector<std::string> picturesOf(const std::string& account) const {
        std::vector<std::string> files;
        const auto folder = fs::path(sim_->settings().folderPath()) / "chat" /
                            (*kit::ChatClient::normalizedAccount(account) + "-files");
        std::error_code none;
        for (fs::directory_iterator it(folder, none), end; !none && it != end; it.increment(none))
            if (it->path().extension() == ".jpg") files.push_back(it->path().filename().string());
        return files;
    }
};

// A log-in the server puts off, an account it disabled, even a refusal of the password: the
// install's own password, read from intact settings, is never lost, and nothing stored changes.
TEST_F(EMIMHelperAccountMoveTest, ARefusalOfAPasswordTheInstallStillHasMovesNothing) {
    for (const char* condition : {"temporary-auth-failure", "account-disabled", "not-authorized"}) {
        SCOPED_TRACE(condition);
        newDevice();
        start();
        ASSERT_TRUE(loggedIn());
        const std::string name = stored(kCSEMUsername), password = stored(kCSEMPassword);
        const auto keptBefore = kept();
        kit::Log::startCapture();

        server_->refuseLogIns(condition);
        start();
        EXPECT_FALSE(loggedIn());
        pass(30);
        EXPECT_EQ(stored(kCSEMUsername), name);
        EXPECT_EQ(stored(kCSEMPassword), password);
        EXPECT_EQ(kept(), keptBefore);
        EXPECT_FALSE(fs::exists(moveFile()));
        EXPECT_FALSE(kit::Log::capturedContains("改用新的访客账号"));
        // At most the one question whether a refused account is there.
        EXPECT_LE(kit::ChatClient::shared().registrationsAsked(), 1);

        server_->refuseLogIns(std::nullopt);
        EMIMHelper::defaultHelper().loginMessagingSDK();
        ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return kit::ChatClient::shared().isLoggedIn(); }, 60));
        EXPECT_EQ(EMIMHelper::defaultHelper().username(), name);
    }
}

// The password truly lost: one question (the registration that finds the account there), one
// registration of the new account, and the move is kept until its history is in the new store. A
// stop at any step is finished by the next start, with every message once and the picture's files
// in the new account's folder, where clearing the chat removes them.
TEST_F(EMIMHelperAccountMoveTest, AMoveStoppedAtAnyStepIsFinishedByTheNextStartWithTheHistoryAndItsFiles) {
    const struct {
        const char* what;
        std::function<bool(EMIMHelperAccountMoveTest&)> stopWhen;  // none: no stop
    } cases[] = {
        {"no stop", {}},
        {"the move kept, its account not registered", [](auto& t) { return !t.keptMoveTarget().empty(); }},
        {"registered, the history not carried yet",
         [](auto& t) {
             const auto to = t.keptMoveTarget();
             return !to.empty() && t.stored(kCSEMUsername) == to;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newDevice();
        start();
        ASSERT_TRUE(loggedIn());
        const std::string first = *EMIMHelper::defaultHelper().username();
        ASSERT_TRUE(ask("在吗"));
        auto picture = sendPicture();
        ASSERT_TRUE(picture);
        // The desk echoes the picture and says so.
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return conversation().size() == 5; }, 60));
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        const auto history = conversation();
        const auto files = picturesOf(first).size();
        ASSERT_GE(files, 2u);

        losePassword();
        start();
        std::string moved;
        if (c.stopWhen) {
            // An optimised build may finish the move between two looks of the loop: the stop then
            // comes after its end, and the next start has nothing left to finish.
            const auto moveEnded = [&] {
                const std::string now = sim_->settings().text(kCSEMUsername).value_or("");
                return !now.empty() && now != first && !fs::exists(moveFile());
            };
            ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return c.stopWhen(*this) || moveEnded(); }, 60));
            moved = keptMoveTarget();
            if (moved.empty()) moved = stored(kCSEMUsername);
            // Killed here: what the workers began reaches the disk, nothing more runs.
            ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
            start();
        }
        auto& client = kit::ChatClient::shared();
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] { return kit::ChatClient::shared().isLoggedIn() && !fs::exists(moveFile()); }, 60));
        if (moved.empty()) {
            moved = EMIMHelper::defaultHelper().username().value_or("");
            EXPECT_EQ(client.registrationsAsked(), 2);
        }
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] {
                return EMIMHelper::defaultHelper().username() == moved &&
                       conversation().size() == history.size();
            },
            60))
            << ::testing::PrintToString(conversation()) << " " << moved;
        EXPECT_NE(moved, first);
        EXPECT_EQ(stored(kCSEMUsername), moved);
        EXPECT_EQ(kept(), stored(kCSEMPassword) + "\n" + moved + "\n");
        EXPECT_EQ(conversation(), history);
        // The picture's files went along.
        EXPECT_EQ(picturesOf(first).size(), 0u);
        EXPECT_EQ(picturesOf(moved).size(), files);
        auto carried = client.messageWithId(picture->messageId);
        ASSERT_TRUE(carried);
        EXPECT_TRUE(fs::exists(carried->firstBody()->localPath));

        client.conversationForChatter(kDesk)->removeAllMessages();  // 清空
        EXPECT_EQ(picturesOf(moved).size(), 0u);
        EXPECT_TRUE(conversation().empty());
    }
}

}  // namespace
