/*
 * Checks how MessageModelManager::modelWithMessage turns chat messages into display rows, using a
 * live chat server and a desk peer supplied by the ChatPeersTest fixture. Before each test, SetUp
 * registers and logs in a fresh random account with its own storage folder. Most tests then send
 * through ChatSendHelper and run the main loop until the Received delegate has logged the send
 * completion or the desk's reply. Row fields such as type, content, status and picture or voice
 * data are checked on the outgoing message and on the reply.
 */
#include "support/MessageModelManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/crypto/Random.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "support/ChatSandbox.h"
#include "support/ChatSendHelper.h"

namespace fs = std::filesystem;

namespace {

// Delegate that keeps every received message and every send completion, dropping the error, so
// tests can poll whether either list has filled.
struct Received : kit::ChatClientDelegate {
    std::vector<std::shared_ptr<kit::ChatMessage>> messages, sent;
    void didReceiveMessage(const std::shared_ptr<kit::ChatMessage>& m) override { messages.push_back(m); }
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>& m, const std::optional<kit::ChatError>&) override {
        sent.push_back(m);
    }
};

// Runs the main loop until the predicate holds, with 60 as runUntil's limit; callers assert on the
// result so a stalled server fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 60); }

class MessageModelManagerTest : public testsupport::ChatPeersTest {
protected:
    void SetUp() override {
        // server_ and desk_ come from the fixture; with either missing nothing can be sent or
        // answered, so setup stops here.
        ASSERT_TRUE(server_ && desk_);
        // Each of six random bytes picks one hex digit by b % 16 (a byte of 31 gives 'F'), so
        // every run gets a new account "IOS-T" plus six digits, and a temp folder named after it.
        auto bytes = kit::Random::bytes(6);
        account_ = "IOS-T";
        for (auto b : *bytes) account_ += "0123456789ABCDEF"[b % 16];
        folder_ = fs::temp_directory_path() / ("model-" + account_);
        // The shared client must be installed first, because addDelegate, registration and login
        // below all go through shared().
        kit::ChatClient::setShared(kit::ChatClient::create(testsupport::chatOptions(*server_, folder_.string())));
        kit::ChatClient::shared().addDelegate(events_);
        bool registered = false;
        // Login only starts once registration has reported back; the flag is captured by reference
        // and polled by waitFor.
        kit::ChatClient::shared().asyncRegisterNewAccount(account_, "tremolk", [&](auto&, auto&, auto&) { registered = true; });
        ASSERT_TRUE(waitFor([&] { return registered; }));
        kit::ChatClient::shared().asyncLogin(account_, "tremolk");
        ASSERT_TRUE(waitFor([] { return kit::ChatClient::shared().isLoggedIn(); }));
    }
    void TearDown() override {
        // Clears the shared client before the account's folder is deleted, so the next test's
        // SetUp installs its own.
        kit::ChatClient::setShared(nullptr);
        fs::remove_all(folder_);
    }
    std::string account_;
    fs::path folder_;
    std::shared_ptr<Received> events_ = std::make_shared<Received>();
};

TEST_F(MessageModelManagerTest, AnEmojiTextTravelsAsItsTokenAndIsShownAsTheEmojiWithALiveStatus) {
    auto message = ChatSendHelper::sendTextMessageWithString("好😊", "CustomerService", false, false,
                                                             kit::Value(kit::Value::Dict{{"visitor", "x"}}));
    ASSERT_TRUE(message);
    // The body carries the emoji as a bracketed token, while the row at 368 shows the emoji
    // itself.
    EXPECT_EQ(message->firstBody()->text, "好[):]");
    EXPECT_EQ(message->ext["visitor"].textOr(), "x");
    auto row = MessageModelManager::modelWithMessage(message);
    EXPECT_TRUE(row->isSender);
    EXPECT_EQ(row->content, "好😊");
    // Row types seen here: 1 text, 2 picture (389), 5 voice (415), 6 command (452).
    EXPECT_EQ(row->type, 1);
    EXPECT_EQ(row->status(), 1);
    ASSERT_TRUE(waitFor([&] { return !events_->sent.empty() && !events_->messages.empty(); }));
    // No new row is built: the row made before delivery changes its status once the send
    // completes.
    EXPECT_EQ(row->status(), 2);  // the same row, not rebuilt
    EXPECT_EQ(row->messageId(), message->messageId);
    // The desk read the token and answered it; the answer shows the emoji again.
    auto answer = MessageModelManager::modelWithMessage(events_->messages[0]);
    EXPECT_FALSE(answer->isSender);
    EXPECT_EQ(answer->username, "customerservice");
    EXPECT_EQ(answer->content, "您好，客服已收到：好😊");
    // setStatus writes back into the message, so status 1 becomes the Sending state.
    row->setStatus(1);
    EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Sending);
}

TEST_F(MessageModelManagerTest, ASentPictureShowsItsThumbnailAndAReceivedOneItsAddress) {
    // 300 by 300 RGBA pixels, four bytes each, all set to the same value.
    kit::Bitmap picture{300, 300, std::vector<std::uint8_t>(300 * 300 * 4, 90)};
    auto message = ChatSendHelper::sendImageMessageWithImage(picture, "customerservice", false, false, kit::Value());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->firstBody()->displayName, "image.jpg");
    auto row = MessageModelManager::modelWithMessage(message);
    EXPECT_EQ(row->type, 2);
    ASSERT_TRUE(row->image);
    ASSERT_TRUE(row->thumbnailImage);
    EXPECT_TRUE(row->imageRemoteURL.empty());
    EXPECT_EQ(row->size.width, 300);
    // The thumbnail is scaled down to 200 wide from the 300-wide original.
    EXPECT_EQ(row->thumbnailSize.width, 200);
    // The desk's echo and the upload's own completion reach the main loop separately.
    ASSERT_TRUE(waitFor([&] { return !events_->messages.empty() && !message->firstBody()->remotePath.empty(); }));
    auto echo = MessageModelManager::modelWithMessage(events_->messages[0]);
    EXPECT_EQ(echo->type, 2);
    EXPECT_FALSE(echo->image);
    EXPECT_FALSE(echo->thumbnailImage);  // not fetched yet: the cell shows its placeholder
    EXPECT_EQ(echo->imageRemoteURL, message->firstBody()->remotePath);
}

// A voice goes as the client's voice object; the desk gets the file's address and says it only
// reads texts and pictures.
TEST_F(MessageModelManagerTest, AVoiceGoesAsTheClientsVoiceAndItsRowCarriesIt) {
    const fs::path recorded = folder_ / "recorded.amr";
    fs::create_directories(folder_);
    // A small file that starts with the AMR header and is padded with 32 filler bytes; the 3
    // passed to voiceBody becomes the row's time at 416.
    std::ofstream(recorded, std::ios::binary) << "#!AMR\n" << std::string(32, '\x3c');
    auto voice = kit::ChatClient::shared().voiceBody(recorded.string(), "audio.amr", 3);
    ASSERT_TRUE(voice);
    auto message = ChatSendHelper::sendVoice(*voice, "customerservice", false, false, kit::Value());
    ASSERT_TRUE(message);
    auto row = MessageModelManager::modelWithMessage(message);
    EXPECT_EQ(row->type, 5);
    EXPECT_EQ(row->time, 3);
    ASSERT_TRUE(row->chatVoice);
    EXPECT_EQ(row->chatVoice->localPath, voice->localPath);
    EXPECT_TRUE(row->isSender);
    // The desk's answer may come in before the server's receipt of the voice: wait for both.
    ASSERT_TRUE(waitFor([&] {
        return !events_->messages.empty() && message->deliveryState == kit::ChatDeliveryState::Delivered;
    }));
    EXPECT_EQ(events_->messages[0]->firstBody()->text, "客服暂时只能查看文字和图片");
    // Once delivered, the upload has filled in the voice body's remote path.
    EXPECT_FALSE(message->firstBody()->remotePath.empty());
}

TEST_F(MessageModelManagerTest, VoiceRowsWriteTheirPlayedFlagOnceAndOtherKindsKeepOnlyTheCommonFields) {
    auto voice = std::make_shared<kit::ChatMessage>();
    voice->messageId = "voice-1";
    voice->from = "customerservice";
    voice->conversationChatter = "customerservice";
    kit::ChatMessageBody body;
    body.type = kit::ChatBodyType::Voice;
    body.duration = 4;
    body.remotePath = "http://127.0.0.1:1/a.amr";
    voice->messageBodies.push_back(body);
    // Saved to the store so that the flag modelWithMessage writes can be read back at 442.
    kit::ChatClient::shared().store()->save(*voice);
    auto row = MessageModelManager::modelWithMessage(voice);
    EXPECT_EQ(row->time, 4);
    EXPECT_FALSE(row->isPlayed);
    EXPECT_EQ(kit::ChatClient::shared().store()->message("voice-1")->ext["isPlayed"].isPresent(), true);

    // An ext dictionary without isPlayed: the row still reads false and the other key survives, so
    // the flag is added next to it rather than replacing the dictionary.
    voice->ext = kit::Value(kit::Value::Dict{{"other", 1}});
    EXPECT_FALSE(MessageModelManager::modelWithMessage(voice)->isPlayed);
    EXPECT_EQ(voice->ext["other"].intValue(), 1);

    auto command = std::make_shared<kit::ChatMessage>();
    command->from = "customerservice";
    // A command body gives type 6 with empty content, yet the row still takes its username from
    // the sender.
    command->messageBodies.push_back(kit::ChatClient::commandBody("refresh"));
    auto plain = MessageModelManager::modelWithMessage(command);
    EXPECT_EQ(plain->type, 6);
    EXPECT_TRUE(plain->content.empty());
    EXPECT_EQ(plain->username, "customerservice");
}

}  // namespace
