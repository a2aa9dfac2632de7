/*
 * Exercises sending a picture through the chat helper against a test chat server, with a freshly
 * registered account logged in for each test. SetUp registers a random account, logs in and hooks
 * a delegate that records each send's error. The test then checks that a picture that cannot be
 * encoded or written still yields a message row. That row moves from Sending to Failed, both in
 * memory and in the store, and becomes the conversation's latest message.
 */
#include "support/ChatSendHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/crypto/Random.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Records the error, or its absence, of every didSendMessage call in order, so a test can wait for
// the count to grow.
struct Sent : kit::ChatClientDelegate {
    std::vector<std::optional<kit::ChatError>> errors;
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>&,
                        const std::optional<kit::ChatError>& e) override {
        errors.push_back(e);
    }
};

// Runs the main loop until done returns true or the patience time runs out, and returns whether
// done was reached.
bool waitFor(const std::function<bool()>& done) {
    return kit::RunLoop::main().runUntil(done, testsupport::kPatienceSeconds);
}

class ChatSendHelperTest : public testsupport::ChatServerSuite<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_);
        // Each of six random bytes maps to one hex digit by b % 16, so the account is "ios-t" plus
        // six digits and differs between runs.
        auto bytes = kit::Random::bytes(6);
        account_ = "ios-t";
        for (auto b : *bytes) account_ += "0123456789abcdef"[b % 16];
        kit::ChatClient::setShared(
            kit::ChatClient::create(testsupport::chatOptions(*server_, folder_.path().string())));
        client().addDelegate(events_);
        bool registered = false;
        // Registration must finish before login. The callback only sets the flag, whatever the
        // outcome, so an account that already exists still lets the test go on.
        client().asyncRegisterNewAccount(account_, "tremolk",
                                         [&](auto&, auto&, auto&) { registered = true; });
        ASSERT_TRUE(waitFor([&] { return registered; }));
        client().asyncLogin(account_, "tremolk");
        ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    }
    // Clearing the shared client makes the next SetUp build its own client and folder.
    void TearDown() override { kit::ChatClient::setShared(nullptr); }
    static kit::ChatClient& client() { return kit::ChatClient::shared(); }

    testsupport::ScratchFolder folder_{"chat-send-helper"};
    std::string account_;
    std::shared_ptr<Sent> events_ = std::make_shared<Sent>();
};

// A picture the chat cannot encode, or cannot write (here a file stands where its folder goes), is
// still sent as far as it can be: its row is kept, and the send fails as any send does (state 3),
// never at once, and for good in the store.
TEST_F(ChatSendHelperTest, APictureThatCannotBeMadeShowsAsAFailedSend) {
    const struct Case {
        const char* what;
        kit::Bitmap picture;
        bool blockFiles;
    } cases[] = {
        {"cannot be encoded", kit::Bitmap{}, false},
        {"cannot be written", kit::Bitmap{40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 90)}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.blockFiles) std::ofstream(client().filesFolder()) << "not a folder";
        const auto before = events_->errors.size();
        auto message =
            ChatSendHelper::sendImageMessageWithImage(c.picture, "customerservice", false, false, {});
        ASSERT_TRUE(message);
        ASSERT_EQ(message->messageBodies.size(), 1u);
        EXPECT_EQ(message->firstBody()->type, kit::ChatBodyType::Image);
        EXPECT_EQ(message->firstBody()->displayName, "image.jpg");
        EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Sending);
        // The failure arrives through the delegate after the send call has returned, so the test
        // waits for a new error entry.
        ASSERT_TRUE(waitFor([&] { return events_->errors.size() > before; }));
        ASSERT_TRUE(events_->errors.back());
        EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Failed);
        auto stored = client().store()->message(message->messageId);
        ASSERT_TRUE(stored);
        EXPECT_EQ(static_cast<int>(stored->deliveryState), 3);
        EXPECT_EQ(client().conversationForChatter("customerservice")->latestMessage()->messageId,
                  message->messageId);
    }
}

}  // namespace
