// What the client does when the server will not have its session: another log-in of the account
// takes it over, the server puts a log-in off, or it refuses the password.
#include "kit/services/chat/ChatClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace {

using testsupport::uniqueAccount;

// Every log-in answer and send answer.
struct Answers : kit::ChatClientDelegate {
    int logins = 0;
    std::vector<std::optional<kit::ChatError>> sends;
    void didLoginWithInfo(const kit::Value&, const std::optional<kit::ChatError>&) override { ++logins; }
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>&,
                        const std::optional<kit::ChatError>& e) override {
        sends.push_back(e);
    }
};

struct Copy {
    std::shared_ptr<kit::ChatClient> client;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    int tries() const { return client->loginsAsked() + client->reconnectsAsked(); }
    bool settled() const { return answers->logins == tries(); }
};

class ChatSessionTest : public testsupport::ChatServerSuite<> {
protected:
    void SetUp() override { ASSERT_TRUE(server_); }
    void TearDown() override {
        copies_.clear();
        server_->refuseLogIns(std::nullopt);
    }

    Copy& copy() {
        auto& copy = copies_.emplace_back();
        copy.client = kit::ChatClient::create(testsupport::chatOptions(
            *server_, folder_.path().string() + "/" + std::to_string(copies_.size())));
        copy.client->addDelegate(copy.answers);
        return copy;
    }
    bool allSettled() const {
        for (const auto& copy : copies_)
            if (!copy.settled()) return false;
        return true;
    }
    // Moves the app's clock on a second at a time; what each second sets off is answered before the
    // clock moves again.
    void pass(int seconds, const std::function<bool()>& settled = {}) {
        for (int i = 0; i < seconds; ++i) {
            kit::RunLoop::main().advance(1);
            ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return allSettled() && (!settled || settled()); },
                                                      testsupport::kPatienceSeconds));
        }
    }
    // The same until `done` holds; whether it did.
    bool passUntil(int seconds, const std::function<bool()>& done) {
        for (int i = 0; i < seconds && !done(); ++i) {
            kit::RunLoop::main().advance(1);
            if (!kit::RunLoop::main().runUntil([&] { return allSettled(); }, testsupport::kPatienceSeconds))
                return false;
        }
        return done();
    }

    testsupport::ScratchFolder folder_{"chat-session"};
    std::deque<Copy> copies_;
};

// A restored backup running beside the install: two copies of one account, each logging in takes
// the session from the other. They back off instead of taking it from each other every second.
TEST_F(ChatSessionTest, TwoCopiesOfOneAccountTakeTheSessionFromEachOtherEverLessOften) {
    const std::string account = uniqueAccount();
    auto& first = copy();
    ASSERT_FALSE(testsupport::registerAccount(*first.client, account, "tremolk"));
    ASSERT_FALSE(testsupport::login(*first.client, account, "tremolk"));
    auto& second = copy();
    ASSERT_FALSE(testsupport::login(*second.client, account, "tremolk"));
    auto oneSession = [&] { return !(first.client->isLoggedIn() && second.client->isLoggedIn()); };
    ASSERT_TRUE(kit::RunLoop::main().runUntil(oneSession, testsupport::kPatienceSeconds));

    pass(120, oneSession);
    // Waits of 1, 2, 4, ... 60 s after each takeover: some ten log-ins between them in two minutes,
    // not one a second.
    EXPECT_LE(first.client->reconnectsAsked() + second.client->reconnectsAsked(), 14);
    EXPECT_GE(first.client->reconnectsAsked() + second.client->reconnectsAsked(), 2);
    EXPECT_EQ(first.client->registrationsAsked() + second.client->registrationsAsked(), 1);
}

// A server that cannot check the password now, or an account it has disabled: nothing says the
// password is wrong. Nothing is registered, and the log-in is tried again after growing waits
// until the server takes it.
TEST_F(ChatSessionTest, ALogInThePasswordIsNotRefusedForIsTriedAgainAfterGrowingWaitsAndRegistersNothing) {
    for (const char* condition : {"temporary-auth-failure", "account-disabled"}) {
        SCOPED_TRACE(condition);
        copies_.clear();
        const std::string account = uniqueAccount();
        auto& install = copy();
        ASSERT_FALSE(testsupport::registerAccount(*install.client, account, "tremolk"));
        server_->refuseLogIns(condition);
        const auto refused = testsupport::login(*install.client, account, "tremolk");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, kit::ChatError::kServer) << refused->description;
        pass(60);
        EXPECT_GE(install.client->reconnectsAsked(), 4);  // at 1, 3, 7, 15, 31 s
        EXPECT_LE(install.client->reconnectsAsked(), 6);
        EXPECT_EQ(install.client->registrationsAsked(), 1);  // only the test's own

        server_->refuseLogIns(std::nullopt);
        EXPECT_TRUE(passUntil(64, [&] { return install.client->isLoggedIn(); }));
        EXPECT_EQ(install.client->registrationsAsked(), 1);
    }
}

// A password the server refuses for an account it has: asked about once, answered "exists", and
// not tried again by itself; sends meanwhile fail at once instead of each logging in and
// registering again.
TEST_F(ChatSessionTest, ARefusedPasswordIsAskedAboutOnceAndSendsThenFailAtOnce) {
    const std::string account = uniqueAccount();
    auto& owner = copy();
    ASSERT_FALSE(testsupport::registerAccount(*owner.client, account, "tremolk"));
    auto& stranger = copy();
    const auto refused = testsupport::login(*stranger.client, account, "wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, kit::ChatError::kAccountExists) << refused->description;
    EXPECT_EQ(stranger.client->registrationsAsked(), 1);

    const int tries = stranger.tries();
    for (int i = 0; i < 20; ++i) {
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = account;
        message->messageBodies.push_back(kit::ChatClient::textBody("在吗"));
        stranger.client->asyncSendMessage(message);
    }
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return stranger.answers->sends.size() == 20; },
                                              testsupport::kPatienceSeconds));
    for (const auto& error : stranger.answers->sends) EXPECT_TRUE(error);
    pass(120);
    EXPECT_EQ(stranger.tries(), tries);
    EXPECT_EQ(stranger.client->registrationsAsked(), 1);
}

}  // namespace

// Registrations throttled (a burst of ten per address, spent): a refused log-in cannot learn
// whether its account is there. It is tried again after growing waits, each try asking once,
// rather than given up for the run.
TEST(ChatThrottledRefusal, ARefusalWhoseQuestionIsThrottledIsAskedAgainAfterGrowingWaits) {
    sandbox::ChatServerOptions options;
    options.registrationWindowSeconds = 24 * 3600;  // not earned back while the test runs
    auto server = testsupport::startChatServer(options);
    ASSERT_TRUE(server);
    testsupport::ScratchFolder folder("chat-throttled");
    auto client = kit::ChatClient::create(testsupport::chatOptions(*server, folder.path().string()));
    auto answers = std::make_shared<Answers>();
    client->addDelegate(answers);
    for (int i = 0; i < 10; ++i) ASSERT_FALSE(testsupport::registerAccount(*client, uniqueAccount(), "tremolk")) << i;
    ASSERT_TRUE(testsupport::registerAccount(*client, uniqueAccount(), "tremolk"));  // throttled now

    const auto refused = testsupport::login(*client, uniqueAccount(), "tremolk");  // never registered
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, kit::ChatError::kAuthentication) << refused->description;
    for (int second = 0; second < 60; ++second) {
        kit::RunLoop::main().advance(1);
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] { return answers->logins == client->loginsAsked() + client->reconnectsAsked(); },
            testsupport::kPatienceSeconds));
    }
    EXPECT_GE(client->reconnectsAsked(), 4);  // at 1, 3, 7, 15, 31 s
    EXPECT_LE(client->reconnectsAsked(), 6);
    EXPECT_EQ(client->registrationsAsked(), 11 + 1 + client->reconnectsAsked());
    EXPECT_FALSE(client->isLoggedIn());
}
