// The chat's times are the service's: what the phone's clock says changes neither the time nor the
// order of a message, and it decides nothing of where an upgraded store reads the archive on from.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/crypto/Random.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "support/ChatOtherSessions.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace {

std::string uniqueAccount() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return *kit::ChatClient::normalizedAccount(name);
}

bool waitFor(const std::function<bool()>& done) {
    return kit::RunLoop::main().runUntil(done, testsupport::kPatienceSeconds);
}

// The server runs on this machine's clock.
std::int64_t realMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The phone's clock set `offset` seconds off for the scope.
struct PhoneClock {
    explicit PhoneClock(double offset) { set(offset); }
    ~PhoneClock() { kit::Dates::pinNow(std::nullopt); }
    static void set(double offset) {
        kit::Dates::pinNow(std::nullopt);
        if (offset != 0) kit::Dates::pinNow(kit::Dates::now() + offset);
    }
};

constexpr double kDay = 24 * 3600;
const char* const kDesk = "customerservice";

class ChatServerTimeTest : public testsupport::ChatPeersTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_ && desk_); }
    void TearDown() override { client_.reset(); }

    void start() {
        client_ = kit::ChatClient::create(testsupport::chatOptions(*server_, folder_.path().string()));
    }
    bool loggedIn(const std::string& account) {
        client_->asyncLogin(account, "tremolk");
        return waitFor([&] { return client_->isLoggedIn(); });
    }
    void signUp(const std::string& account) {
        bool registered = false;
        client_->asyncRegisterNewAccount(account, "tremolk", [&](auto&, auto&, auto&) { registered = true; });
        ASSERT_TRUE(waitFor([&] { return registered; }));
        ASSERT_TRUE(loggedIn(account));
    }
    void send(const std::string& text) {
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = kDesk;
        message->messageBodies.push_back(kit::ChatClient::textBody(text));
        client_->asyncSendMessage(message);
    }
    // The conversation as the chat shows it, oldest first.
    std::vector<std::shared_ptr<kit::ChatMessage>> shown() {
        return client_->conversationForChatter(kDesk)->loadNumbersOfMessages(1000, INT64_MAX);
    }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (const auto& message : shown()) texts.push_back(message->firstBody()->text);
        return texts;
    }
    bool holds(const std::string& text) {
        const auto texts = shownTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Sends `text` and waits for the desk's answer to be stored.
    bool exchange(const std::string& text) {
        send(text);
        return waitFor([&] { return holds(answerTo(text)); });
    }
    static std::string answerTo(const std::string& text) { return "您好，客服已收到：" + text; }

    testsupport::ScratchFolder folder_{"chat-time"};
    std::shared_ptr<kit::ChatClient> client_;
};

// A message keeps the service's time and the order the service gave it, whether it came live, from
// the offline store or from the archive, and whichever way the phone's clock is off.
TEST_F(ChatServerTimeTest, MessagesKeepTheServicesTimeAndOrderWhateverThePhonesClockSays) {
    const struct Case {
        const char* what;
        double phoneOffsetSeconds;
    } cases[] = {{"a day behind", -kDay}, {"a year behind", -365 * kDay}, {"ten minutes fast", 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t began = realMilliseconds() - 1000;  // the server's stamps are whole seconds
        const std::string account = uniqueAccount();
        start();
        signUp(account);
        // Before the phone's clock goes wrong: the history the new messages must follow.
        ASSERT_TRUE(exchange("一"));
        client_->logoff();
        client_.reset();

        PhoneClock phone(c.phoneOffsetSeconds);
        testsupport::takenElsewhere(*server_, *desk_, account, {"二"});  // only in the archive
        desk_->sendText(account, "三");                                  // into the offline store
        start();
        ASSERT_TRUE(loggedIn(account));
        ASSERT_TRUE(waitFor([&] { return holds("二") && holds("三"); }));
        ASSERT_TRUE(exchange("四"));

        // In the order they came, each within the time the test ran; the server stamps whole
        // seconds, so within one second two may change places.
        const std::int64_t ended = realMilliseconds();
        std::map<std::string, std::int64_t> stamps;
        for (const auto& message : shown()) stamps[message->firstBody()->text] = message->timestamp;
        const std::vector<std::string> order{"一", answerTo("一"), "二", "三", "四", answerTo("四")};
        ASSERT_EQ(stamps.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i]);
            EXPECT_GE(stamps[order[i]], began);
            EXPECT_LE(stamps[order[i]], ended);
            if (i > 0) {
                EXPECT_GT(stamps[order[i]], stamps[order[i - 1]] - 1000);
            }
        }
        client_.reset();
    }
}

// A stamp past the service's own time is a sender's word: it is capped at the service's time, not
// the phone's, so the message sorts neither last for ever nor above what came before it.
TEST_F(ChatServerTimeTest, AStampFromTheFutureIsCappedAtTheServicesTime) {
    const std::int64_t began = realMilliseconds() - 1000;
    const std::string account = uniqueAccount();
    start();
    signUp(account);
    ASSERT_TRUE(exchange("一"));
    PhoneClock phone(-kDay);
    {
        auto sender =
            kit::ChatClient::create(testsupport::chatOptions(*server_, (folder_.path() / "s").string()));
        const std::string senderName = uniqueAccount();
        bool registered = false;
        sender->asyncRegisterNewAccount(senderName, "tremolk",
                                        [&](auto&, auto&, auto&) { registered = true; });
        ASSERT_TRUE(waitFor([&] { return registered; }));
        sender.reset();
        ASSERT_TRUE(
            testsupport::sendStamped(*server_, senderName, account, "来自未来", "2030-01-01T00:00:00Z"));
        auto conversation = client_->conversationForChatter(senderName);
        ASSERT_TRUE(waitFor([&] { return conversation->latestMessage() != nullptr; }));
        const auto stamped = conversation->latestMessage();
        EXPECT_GE(stamped->timestamp, began);
        EXPECT_LE(stamped->timestamp, realMilliseconds());
        // The conversation with the desk goes on after it.
        ASSERT_TRUE(exchange("二"));
        EXPECT_GE(shown().back()->timestamp, stamped->timestamp);
    }
}

// A store of the release before (schema 1: no archive point, no removals) on a phone that ran ten
// minutes fast: its own stamps lie in the server's future, yet what another session took while
// the app was away arrives, once, with what waited in the offline store, and again at no later
// start.
TEST_F(ChatServerTimeTest, AnUpgradedStoreFromAFastPhoneGetsWhatAnotherSessionTook) {
    const std::string account = uniqueAccount();
    start();
    signUp(account);
    ASSERT_TRUE(exchange("在吗"));
    const std::string path = client_->store()->path();
    client_.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "DROP TABLE removed; DROP TABLE archive_point; PRAGMA user_version=1;"
                               "UPDATE messages SET ts = ts + 600000",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    testsupport::takenElsewhere(*server_, *desk_, account, {"您有一条留言", "还有一条"});
    desk_->sendText(account, "离线留言");

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        start();
        ASSERT_TRUE(loggedIn(account));
        // The log-in's archive read has been answered once a send made after it is.
        const std::string probe = "还在吗" + std::to_string(run);
        ASSERT_TRUE(exchange(probe));
        std::map<std::string, int> times;
        for (const auto& text : shownTexts()) ++times[text];
        EXPECT_EQ(times["您有一条留言"], 1);
        EXPECT_EQ(times["还有一条"], 1);
        EXPECT_EQ(times["离线留言"], 1);
        EXPECT_EQ(times[answerTo("在吗")], 1);
        client_.reset();
    }
}

}  // namespace
