#include "kit/services/chat/ChatClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sqlite3.h>
#include <strophe.h>

#include "kit/crypto/Random.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/TestHttpServer.h"
#include "kit/testing/Simulator.h"
#include "support/ChatKillSender.h"
#include "support/ChatOtherSessions.h"
#include "support/ChatSandbox.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Records every chat event.
struct Events : kit::ChatClientDelegate {
    std::vector<std::shared_ptr<kit::ChatMessage>> sent, received, commands;
    std::vector<std::optional<kit::ChatError>> sendErrors;
    std::vector<std::vector<std::shared_ptr<kit::ChatMessage>>> offline;
    std::vector<bool> connection;
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>& m, const std::optional<kit::ChatError>& e) override {
        sent.push_back(m);
        sendErrors.push_back(e);
    }
    void didReceiveMessage(const std::shared_ptr<kit::ChatMessage>& m) override { received.push_back(m); }
    void didReceiveCmdMessage(const std::shared_ptr<kit::ChatMessage>& m) override { commands.push_back(m); }
    void didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<kit::ChatMessage>>& m) override {
        offline.push_back(m);
    }
    void didConnectionStateChanged(bool connected) override { connection.push_back(connected); }
};

std::string uniqueAccount() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return name;
}

// Ceilings are generous: a busy machine may take long, and a run that works never waits them out.
bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 60); }

// Registers `name` on the client's server and logs in; false when either fails.
bool signUpOn(kit::ChatClient& client, const std::string& name, const std::string& password) {
    bool registered = false;
    client.asyncRegisterNewAccount(name, password, [&](auto&, auto&, auto&) { registered = true; });
    if (!waitFor([&] { return registered; })) return false;
    client.asyncLogin(name, password);
    return waitFor([&] { return client.isLoggedIn(); });
}

std::shared_ptr<kit::ChatMessage> textTo(const std::string& to, const std::string& text) {
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = to;
    message->messageBodies.push_back(kit::ChatClient::textBody(text));
    return message;
}

class ChatClientTest : public testsupport::ChatPeersTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_ && desk_);
        folder_ = fs::temp_directory_path() / ("chat-client-" + uniqueAccount());
        fs::create_directories(folder_);
    }
    void TearDown() override {
        client_.reset();
        fs::remove_all(folder_);
    }

    std::shared_ptr<kit::ChatClient> makeClient() {
        client_ = kit::ChatClient::create(testsupport::chatOptions(*server_, folder_.string()));
        client_->addDelegate(events_);
        return client_;
    }

    std::optional<kit::ChatError> registerAccount(const std::string& name, const std::string& password) {
        return testsupport::registerAccount(*client_, name, password);
    }
    std::optional<kit::ChatError> login(const std::string& name, const std::string& password) {
        return testsupport::login(*client_, name, password);
    }

    std::string signUp() {
        const std::string name = uniqueAccount();
        EXPECT_FALSE(registerAccount(name, "tremolk"));
        EXPECT_FALSE(login(name, "tremolk"));
        return name;
    }

    std::shared_ptr<kit::ChatMessage> sendText(const std::string& to, const std::string& text) {
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = to;
        message->messageBodies.push_back(kit::ChatClient::textBody(text));
        return client_->asyncSendMessage(message);
    }

    fs::path folder_;
    std::shared_ptr<kit::ChatClient> client_;
    std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

TEST_F(ChatClientTest, RegistersOnceThenAnExistingAccountAnswers1007AndOnlyTheRightPasswordLogsIn) {
    makeClient();
    const std::string name = uniqueAccount();
    EXPECT_FALSE(registerAccount(name, "tremolk"));
    auto again = registerAccount(name, "tremolk");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, kit::ChatError::kAccountExists);

    auto refused = login(name, "wrong");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(client_->isLoggedIn());
    EXPECT_FALSE(client_->loginInfo());

    EXPECT_FALSE(login(name, "tremolk"));
    EXPECT_TRUE(client_->isLoggedIn());
    ASSERT_TRUE(client_->loginInfo());
    EXPECT_EQ((*client_->loginInfo())["username"].textOr(), *kit::ChatClient::normalizedAccount(name));
    EXPECT_TRUE(fs::exists(folder_ / (*kit::ChatClient::normalizedAccount(name) + ".db")));
}

TEST_F(ChatClientTest, AClientGoneAtAnyPointOfItsRegistrationsEndsCleanly) {
    // Gone before, during and after the server's answers: connections still opening, in TLS,
    // answered or closing are all released with their registrations.
    for (double wait : {0.0, 0.005, 0.02, 0.05, 0.2}) {
        SCOPED_TRACE(wait);
        makeClient();
        int answers = 0;
        for (int i = 0; i < 3; ++i)
            client_->asyncRegisterNewAccount(uniqueAccount(), "tremolk", [&](auto&, auto&, auto&) { ++answers; });
        kit::RunLoop::main().runUntil([] { return false; }, wait);
        client_.reset();
        kit::RunLoop::main().runUntil([] { return false; }, 0.01);
        EXPECT_LE(answers, 3);
    }
}

TEST_F(ChatClientTest, UnusableAccountNamesAreRefusedBeforeReachingTheServer) {
    makeClient();
    for (const char* name : {"", "a@b", "a/b", "../x", "名字"}) {
        auto error = registerAccount(name, "tremolk");
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, kit::ChatError::kInvalidArgument) << name;
    }
}

TEST_F(ChatClientTest, TextGoesToTheDeskIsDeliveredAndTheAnswerArrivesOnTheMainLoop) {
    makeClient();
    signUp();
    auto message = sendText("CustomerService", "你好 😀");
    EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Sending);
    EXPECT_EQ(message->conversationChatter, "customerservice");
    ASSERT_TRUE(waitFor([&] { return !events_->sent.empty() && events_->received.size() >= 1; }));
    EXPECT_EQ(events_->sent[0], message);  // the same object the row holds
    EXPECT_FALSE(events_->sendErrors[0]);
    EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Delivered);

    const auto& answer = events_->received[0];
    EXPECT_EQ(answer->from, "customerservice");
    EXPECT_EQ(answer->firstBody()->text, "您好，客服已收到：你好 😀");
    EXPECT_GE(answer->timestamp, message->timestamp);

    auto conversation = client_->conversationForChatter("CustomerService");
    auto page = conversation->loadNumbersOfMessages(20, answer->timestamp + 1);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], message);
    EXPECT_EQ(page[1], answer);
    EXPECT_EQ(conversation->unreadMessagesCount(), 1);
    conversation->markAllMessagesAsRead(true);
    EXPECT_EQ(conversation->unreadMessagesCount(), 0);
    EXPECT_TRUE(answer->isRead);
}

// The archive check reads every page up to the newest: a send the server took that lies many
// pages after the oldest unsure one turns delivered too, instead of going out a second time.
TEST_F(ChatClientTest, TheArchiveCheckReadsOnUntilItHasCoveredEveryUnsureSend) {
    makeClient();
    const std::string name = signUp();
    const std::string peer = *kit::ChatClient::normalizedAccount(uniqueAccount());
    ASSERT_FALSE(registerAccount(peer, "tremolk"));
    std::vector<std::shared_ptr<kit::ChatMessage>> messages;
    for (int i = 0; i < 70; ++i) messages.push_back(sendText(peer, "第 " + std::to_string(i) + " 条"));
    ASSERT_TRUE(waitFor([&] { return events_->sent.size() == messages.size(); }));
    // The first and the last as a kill mid-send leaves them: failed, though the server took them.
    const std::vector<std::string> unsure{messages.front()->messageId, messages.back()->messageId};
    for (const auto& id : unsure)
        ASSERT_TRUE(client_->store()->updateDeliveryStates({{id, kit::ChatDeliveryState::Failed, true}}));
    client_.reset();

    auto options = testsupport::chatOptions(*server_, folder_.string());
    options.archivePageSize = 1;  // a page per message: many more pages than messages a page holds
    client_ = kit::ChatClient::create(options);
    ASSERT_FALSE(login(name, "tremolk"));
    auto state = [&](const std::string& id) { return client_->messageWithId(id)->deliveryState; };
    EXPECT_TRUE(waitFor([&] {
        return state(unsure.front()) == kit::ChatDeliveryState::Delivered &&
               state(unsure.back()) == kit::ChatDeliveryState::Delivered;
    })) << static_cast<int>(state(unsure.front()))
        << " " << static_cast<int>(state(unsure.back()));
}

TEST_F(ChatClientTest, CardAndCommandMessagesFromTheDeskKeepTheirExtAndKind) {
    makeClient();
    signUp();
    sendText("customerservice", "卡片");

    sendText("customerservice", "命令");
    ASSERT_TRUE(waitFor([&] { return events_->received.size() >= 1 && events_->commands.size() >= 1; }));
    const auto& card = events_->received[0];
    EXPECT_EQ(card->ext["type"].textOr(), "custom");
    EXPECT_EQ(card->ext["msgtype"]["track"]["title"].textOr(), "网吧上网卡");
    EXPECT_EQ(events_->commands[0]->firstBody()->type, kit::ChatBodyType::Command);
    EXPECT_EQ(events_->commands[0]->firstBody()->text, "refresh");
}

TEST_F(ChatClientTest, PictureIsUploadedEchoedByTheDeskAndItsThumbnailFetched) {
    makeClient();
    signUp();
    kit::Bitmap picture{640, 480, std::vector<std::uint8_t>(640 * 480 * 4, 200)};
    auto body = client_->imageBody(picture, "image.jpg", 0.6);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->thumbnailSize.width, 200);
    EXPECT_EQ(body->thumbnailSize.height, 150);
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = "customerservice";
    message->messageBodies.push_back(*body);
    client_->asyncSendMessage(message);
    ASSERT_TRUE(waitFor([&] { return !events_->sent.empty() && events_->received.size() >= 2; }));
    ASSERT_FALSE(events_->sendErrors[0]) << events_->sendErrors[0]->description;
    EXPECT_EQ(message->firstBody()->remotePath.rfind("http://127.0.0.1:", 0), 0u);

    auto echo = events_->received[0];
    ASSERT_EQ(echo->firstBody()->type, kit::ChatBodyType::Image);
    EXPECT_EQ(echo->firstBody()->remotePath, message->firstBody()->remotePath);
    EXPECT_TRUE(echo->firstBody()->localPath.empty());
    EXPECT_EQ(events_->received[1]->firstBody()->text, "收到您的图片");

    std::optional<kit::ChatError> fetchError{kit::ChatError{}};
    client_->asyncFetchMessageThumbnail(echo, [&](auto&, const std::optional<kit::ChatError>& e) { fetchError = e; });
    ASSERT_TRUE(waitFor([&] { return !fetchError || fetchError->code != 0; }));
    ASSERT_FALSE(fetchError) << fetchError->description;
    EXPECT_EQ(echo->firstBody()->thumbnailState, kit::ChatAttachmentState::Downloaded);
    std::ifstream in(echo->firstBody()->thumbnailLocalPath, std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = kit::ImageCodec::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 200);
}

// What the user removes takes its files along: a sent picture with its thumbnail, a received
// picture's downloaded thumbnail. A file a row names outside the account's folder of files stays.
TEST_F(ChatClientTest, RemovedMessagesTakeTheirFilesAlong) {
    makeClient();
    signUp();
    kit::Bitmap picture{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 120)};
    auto body = client_->imageBody(picture, "image.jpg", 0.6);
    ASSERT_TRUE(body);
    auto sent = std::make_shared<kit::ChatMessage>();
    sent->to = "customerservice";
    sent->messageBodies.push_back(*body);
    client_->asyncSendMessage(sent);
    ASSERT_TRUE(waitFor([&] { return !events_->sent.empty() && events_->received.size() >= 2; }));
    auto echo = events_->received[0];
    bool fetched = false;
    client_->asyncFetchMessageThumbnail(echo, [&](auto&, auto&) { fetched = true; });
    ASSERT_TRUE(waitFor([&] { return fetched; }));
    const fs::path own = sent->firstBody()->localPath, ownThumbnail = sent->firstBody()->thumbnailLocalPath,
                   echoThumbnail = echo->firstBody()->thumbnailLocalPath;
    for (const auto& file : {own, ownThumbnail, echoThumbnail}) ASSERT_TRUE(fs::exists(file)) << file;
    const auto elsewhere = folder_ / "elsewhere.jpg";
    { std::ofstream(elsewhere) << "the user's own picture"; }
    auto pointing = textTo("customerservice", "");
    pointing->messageId = kit::ChatMessage::makeId();
    pointing->conversationChatter = pointing->from = "customerservice";
    pointing->messageBodies.front().type = kit::ChatBodyType::Image;
    pointing->messageBodies.front().localPath = elsewhere.string();
    ASSERT_TRUE(client_->store()->save(*pointing));

    auto conversation = client_->conversationForChatter("customerservice");
    conversation->removeMessage(sent);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(ownThumbnail));
    EXPECT_TRUE(fs::exists(echoThumbnail));
    conversation->removeAllMessages();
    EXPECT_FALSE(fs::exists(echoThumbnail));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_empty(client_->filesFolder()));
}

// A download cut short by a killed app leaves its temporary file, as did ".part" files of earlier
// versions: the next start on the store removes them. A temporary of a writer that still runs (a
// download of this process) stays.
TEST(ChatClientFiles, WhatAKilledDownloadLeftIsRemovedAtTheNextStart) {
    testsupport::ScratchFolder folder("chat-part");
    kit::ChatClientOptions options;
    options.port = 0;  // no server: the store still opens for the log-in
    options.storeFolder = folder.path().string();
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const auto files = folder.path() / "visitor-files";
    fs::create_directories(files);
    const auto killed = files / ("a.jpg.tmp-" + std::to_string(gone) + "-0");
    const auto older = files / "b.jpg.part";
    const fs::path running = kit::Files::temporaryName((files / "c.jpg").string());
    const auto kept = files / "d.jpg";
    for (const auto& file : {killed, older, running, kept}) std::ofstream(file) << "half a picture";

    auto client = kit::ChatClient::create(options);
    client->asyncLogin("visitor", "secret");
    ASSERT_TRUE(client->store());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(kept));
    client.reset();
}

TEST_F(ChatClientTest, AttachmentsOnlyComeOverHttp) {
    makeClient();
    signUp();
    auto message = std::make_shared<kit::ChatMessage>();
    kit::ChatMessageBody body;
    body.type = kit::ChatBodyType::Image;
    body.thumbnailRemotePath = "file:///etc/passwd";
    message->messageBodies.push_back(body);
    std::optional<kit::ChatError> error;
    bool done = false;
    client_->asyncFetchMessageThumbnail(message, [&](auto&, const std::optional<kit::ChatError>& e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(message->firstBody()->thumbnailState, kit::ChatAttachmentState::Failed);
}

TEST_F(ChatClientTest, MessagesSentWhileLoggedOutArriveAsOneOfflineBatchAtLogIn) {
    makeClient();
    const std::string name = uniqueAccount();
    EXPECT_FALSE(registerAccount(name, "tremolk"));
    const std::string account = *kit::ChatClient::normalizedAccount(name);
    for (const char* text : {"一", "二", "三"}) desk_->sendText(account, text);
    // The desk's stanzas are on the server before our log-in: a ping round from another client.
    {
        auto probe = kit::ChatClient::create(testsupport::chatOptions(*server_, (folder_ / "probe").string()));
        bool done = false;
        probe->asyncRegisterNewAccount(uniqueAccount(), "x", [&](auto&, auto&, auto&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    EXPECT_FALSE(login(name, "tremolk"));
    ASSERT_TRUE(waitFor([&] { return !events_->offline.empty(); }));
    ASSERT_EQ(events_->offline[0].size(), 3u);
    EXPECT_EQ(events_->offline[0][0]->firstBody()->text, "一");
    EXPECT_EQ(events_->offline[0][2]->firstBody()->text, "三");
    EXPECT_TRUE(events_->received.empty());
    auto page = client_->conversationForChatter("customerservice")->loadNumbersOfMessages(10, INT64_MAX);
    EXPECT_EQ(page.size(), 3u);
}

// The app's client keeps its stores in the app's settings folder. A test that swaps devices (a new
// simulator, a new folder) gets a client of the new folder: the old one would bring the removed
// folder back to open its store there, and the next device would read the last one's messages.
TEST(ChatClientShared, TheAppsClientFollowsTheSettingsToANewDevicesFolder) {
    auto loginOnThisDevice = [] {
        auto& client = kit::ChatClient::shared();
        client.asyncLogin("visitor", "tremolk");  // opens the account's store at once
        return client.options().storeFolder;
    };
    std::string first;
    {
        kit::testing::Simulator one;
        first = one.dataFolder();
        EXPECT_EQ(fs::path(loginOnThisDevice()).parent_path(), fs::path(first));
    }
    ASSERT_FALSE(fs::exists(first));
    {
        kit::testing::Simulator two;
        EXPECT_EQ(fs::path(loginOnThisDevice()).parent_path(), fs::path(two.dataFolder()));
        EXPECT_FALSE(fs::exists(first)) << "the first device's folder came back";
        kit::ChatClient::setShared(nullptr);
    }
}

// What the server routed to the account but no session of the app took (a session that closed
// under it, here another session that took it instead) is in no offline store, only in the
// archive: the next log-in brings it, once, however often the visitor logs in again. Neither the
// phone's clock nor a stamp a sender chose decides what is read.
TEST_F(ChatClientTest, WhatNoSessionOfTheAppTookArrivesFromTheArchiveOnceAtLogIn) {
    const struct Case {
        const char* what;
        double phoneAheadSeconds;
        bool stampFromTheFuture;  // a message stamped 2030 reached the store first
    } cases[] = {{"the phone's clock right", 0, false},
                 {"the phone's clock ten minutes fast", 600, false},
                 {"a stamp from 2030", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct PhoneClock {
            explicit PhoneClock(double ahead) {
                if (ahead != 0) kit::Dates::pinNow(kit::Dates::now() + ahead);
            }
            ~PhoneClock() { kit::Dates::pinNow(std::nullopt); }
        } phoneClock(c.phoneAheadSeconds);
        events_ = std::make_shared<Events>();
        makeClient();
        const std::string name = signUp();
        const std::string account = *kit::ChatClient::normalizedAccount(name);
        sendText("customerservice", "在吗");
        // The store holds the desk's answer.
        ASSERT_TRUE(waitFor([&] { return !events_->received.empty(); }));
        if (c.stampFromTheFuture) {
            auto sender =
                kit::ChatClient::create(testsupport::chatOptions(*server_, (folder_ / "sender").string()));
            const std::string senderName = *kit::ChatClient::normalizedAccount(uniqueAccount());
            ASSERT_TRUE(signUpOn(*sender, senderName, "tremolk"));
            sender.reset();
            ASSERT_TRUE(
                testsupport::sendStamped(*server_, senderName, account, "来自未来", "2030-01-01T00:00:00Z"));
            ASSERT_TRUE(waitFor([&] { return events_->received.size() == 2; }));
            EXPECT_LE(events_->received[1]->timestamp, kit::Dates::now() * 1000);
        }
        client_->logoff();
        client_.reset();

        testsupport::takenElsewhere(*server_, *desk_, account, {"您有一条留言"});

        auto shown = [&] {
            int times = 0;
            for (const auto& batch : events_->offline)
                for (const auto& message : batch) times += message->firstBody()->text == "您有一条留言";
            for (const auto& message : events_->received)
                times += message->firstBody()->text == "您有一条留言";
            return times;
        };
        makeClient();
        ASSERT_FALSE(login(name, "tremolk"));
        ASSERT_TRUE(waitFor([&] { return shown() == 1; })) << shown();
        client_->logoff();
        ASSERT_FALSE(login(name, "tremolk"));
        ASSERT_FALSE(login(name, "tremolk"));
        // The last log-in's check has been answered once a send made after it is.
        const auto before = events_->received.size();
        sendText("customerservice", "还在吗");
        ASSERT_TRUE(waitFor([&] { return events_->received.size() > before; }));
        EXPECT_EQ(shown(), 1);
        int stored = 0;
        for (const auto& message :
             client_->conversationForChatter("customerservice")->loadNumbersOfMessages(100, INT64_MAX))
            stored += message->firstBody()->text == "您有一条留言";
        EXPECT_EQ(stored, 1);
        client_.reset();
    }
}

// Another session of `account` takes what the desk sends it meanwhile: the app's session never
// sees it, and only the server's archive holds it.
// How often each text reached the conversation's store.
std::map<std::string, int> storedTexts(kit::ChatClient& client) {
    std::map<std::string, int> texts;
    for (const auto& message :
         client.conversationForChatter("customerservice")->loadNumbersOfMessages(100000, INT64_MAX))
        ++texts[message->firstBody()->text];
    return texts;
}

// A store of the release before (no archive point kept, no removals) reads the archive on from its
// newest message: what another session took while the app was away arrives, once, and again at
// no later start.
TEST_F(ChatClientTest, AStoreOfTheReleaseBeforeReadsTheArchiveOnFromItsNewestMessage) {
    makeClient();
    const std::string name = signUp();
    const std::string account = *kit::ChatClient::normalizedAccount(name);
    sendText("customerservice", "在吗");
    ASSERT_TRUE(waitFor([&] { return !events_->received.empty(); }));
    const std::string path = client_->store()->path();
    client_.reset();
    {
        // As that release left it: schema 1.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE removed; DROP TABLE archive_point; PRAGMA user_version=1",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    testsupport::takenElsewhere(*server_, *desk_, account, {"您有一条留言"});

    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        events_ = std::make_shared<Events>();
        makeClient();
        ASSERT_FALSE(login(name, "tremolk"));
        // The log-in's archive read has been answered once a send made after it is.
        const std::string probe = "还在吗" + std::to_string(start);
        sendText("customerservice", probe);
        ASSERT_TRUE(waitFor([&] { return storedTexts(*client_).count("您好，客服已收到：" + probe); }));
        EXPECT_EQ(storedTexts(*client_)["您有一条留言"], 1);
        client_.reset();
    }
}

// A long read of the archive stores each page as it comes and moves the point past it: a read cut
// short after a page goes on from there at the next log-in, and every message arrives once.
TEST_F(ChatClientTest, AnArchiveReadKeepsEachPageItStores) {
    auto options = testsupport::chatOptions(*server_, folder_.string());
    options.archivePageSize = 5;
    auto start = [&] {
        events_ = std::make_shared<Events>();
        client_ = kit::ChatClient::create(options);
        client_->addDelegate(events_);
    };
    start();
    const std::string name = signUp();
    const std::string account = *kit::ChatClient::normalizedAccount(name);
    sendText("customerservice", "在吗");
    ASSERT_TRUE(waitFor([&] { return !events_->received.empty(); }));
    client_->logoff();
    client_.reset();
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i) texts.push_back("留言" + std::to_string(i));
    testsupport::takenElsewhere(*server_, *desk_, account, texts);

    start();
    client_->asyncLogin(name, "tremolk");
    ASSERT_TRUE(client_->store());
    const auto pointBefore = client_->store()->archivePoint();
    ASSERT_TRUE(pointBefore);
    ASSERT_TRUE(waitFor([&] { return !events_->offline.empty(); }));
    client_->logoff();
    // A page's worth reached the store, and the point the next read starts from moved past it.
    EXPECT_LE(events_->offline.front().size(), 5u);
    const auto pointAfter = client_->store()->archivePoint();
    ASSERT_TRUE(pointAfter);
    EXPECT_NE(pointAfter->after, pointBefore->after);

    ASSERT_FALSE(login(name, "tremolk"));
    auto allStoredOnce = [&] {
        const auto stored = storedTexts(*client_);
        return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
            auto it = stored.find(text);
            return it != stored.end() && it->second == 1;
        });
    };
    EXPECT_TRUE(waitFor(allStoredOnce));
}

// What the user removed, one message or the whole conversation, is not brought back by the
// archive at the next start, though the server still holds it.
TEST_F(ChatClientTest, WhatTheUserRemovedNeverComesBack) {
    makeClient();
    const std::string name = signUp();
    for (const char* text : {"问一", "问二", "问三"}) sendText("customerservice", text);
    ASSERT_TRUE(waitFor([&] { return events_->received.size() == 3; }));
    client_->conversationForChatter("customerservice")->removeMessage(events_->received[0]);

    auto nextStart = [&] {
        client_.reset();
        events_ = std::make_shared<Events>();
        makeClient();
        ASSERT_FALSE(login(name, "tremolk"));
        // The log-in's archive read has been answered once a send made after it is.
        sendText("customerservice", "在吗");
        ASSERT_TRUE(waitFor([&] { return events_->received.size() == 1; }));
    };
    auto stored = [&] {
        std::multiset<std::string> texts;
        for (const auto& message :
             client_->conversationForChatter("customerservice")->loadNumbersOfMessages(100, INT64_MAX))
            texts.insert(message->firstBody()->text);
        return texts;
    };
    nextStart();
    EXPECT_EQ(stored(),
              (std::multiset<std::string>{"问一", "问二", "问三", "您好，客服已收到：问二",
                                          "您好，客服已收到：问三", "在吗", "您好，客服已收到：在吗"}));
    EXPECT_TRUE(events_->offline.empty());

    client_->conversationForChatter("customerservice")->removeAllMessages();
    nextStart();
    EXPECT_EQ(stored(), (std::multiset<std::string>{"在吗", "您好，客服已收到：在吗"}));
    EXPECT_TRUE(events_->offline.empty());
}

TEST_F(ChatClientTest, AMessageTheServerRefusesIsFailed) {
    makeClient();
    signUp();
    auto message = sendText("nobody-here", "hello");
    ASSERT_TRUE(waitFor([&] { return !events_->sent.empty(); }));
    EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Failed);
    EXPECT_TRUE(events_->sendErrors[0]);
    EXPECT_EQ(client_->store()->message(message->messageId)->deliveryState, kit::ChatDeliveryState::Failed);
}

TEST_F(ChatClientTest, DeleteOneOrAll) {
    makeClient();
    signUp();
    auto first = sendText("customerservice", "a");
    auto second = sendText("customerservice", "b");
    ASSERT_TRUE(waitFor([&] { return events_->sent.size() == 2; }));
    auto conversation = client_->conversationForChatter("customerservice");
    conversation->removeMessage(first);
    EXPECT_FALSE(client_->store()->message(first->messageId));
    EXPECT_TRUE(client_->store()->message(second->messageId));
    conversation->removeAllMessages();
    EXPECT_TRUE(conversation->loadNumbersOfMessages(10, INT64_MAX).empty());
}

// Its own server: this one is stopped and started again.
TEST(ChatClientRestart, ASendDuringAnOutageFailsAndItsResendIsDeliveredAfterTheNextLogIn) {
    auto server = testsupport::startChatServer();
    ASSERT_TRUE(server);
    const auto folder = fs::temp_directory_path() / ("chat-restart-" + uniqueAccount());
    auto client = kit::ChatClient::create(testsupport::chatOptions(*server, folder.string()));
    auto events = std::make_shared<Events>();
    client->addDelegate(events);
    const std::string name = uniqueAccount();
    bool registered = false;
    client->asyncRegisterNewAccount(name, "tremolk", [&](auto&, auto&, auto&) { registered = true; });
    ASSERT_TRUE(waitFor([&] { return registered; }));
    client->asyncLogin(name, "tremolk");
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }));

    server->stop();
    ASSERT_TRUE(waitFor([&] { return !client->isLoggedIn(); }));
    EXPECT_EQ(events->connection, (std::vector<bool>{true, false}));
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = name;  // to ourselves: nobody else is on this server
    message->messageBodies.push_back(kit::ChatClient::textBody("还在吗"));
    client->asyncSendMessage(message);
    ASSERT_TRUE(waitFor([&] { return events->sent.size() == 1; }));
    EXPECT_EQ(message->deliveryState, kit::ChatDeliveryState::Failed);

    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    client = nullptr;  // a new run of the app on the same store
    client = kit::ChatClient::create(testsupport::chatOptions(*server, folder.string()));
    client->addDelegate(events);
    client->asyncLogin(name, "tremolk");
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }));
    auto stored = client->conversationForChatter(name)->loadNumbersOfMessages(10, INT64_MAX);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->deliveryState, kit::ChatDeliveryState::Failed);
    client->asyncResendMessage(stored[0]);
    EXPECT_EQ(stored[0]->deliveryState, kit::ChatDeliveryState::Sending);
    ASSERT_TRUE(waitFor([&] { return events->sent.size() == 2; }));
    EXPECT_EQ(stored[0]->deliveryState, kit::ChatDeliveryState::Delivered);
    client.reset();
    fs::remove_all(folder);
}

}  // namespace

TEST(ChatClientGone, AFetchThatFailsAtOnceTellsNobodyWhenTheClientIsGoneByThen) {
    const auto folder = fs::temp_directory_path() / ("chat-gone-" + uniqueAccount());
    kit::ChatClientOptions options;
    options.storeFolder = folder.string();
    struct Case {
        const char* what;
        kit::ChatBodyType type;
        const char* address;
    } cases[] = {{"no attachment", kit::ChatBodyType::Text, ""},
                 {"not over http", kit::ChatBodyType::Image, "file:///etc/passwd"}};
    for (const auto& c : cases) {
        auto client = kit::ChatClient::create(options);
        auto events = std::make_shared<Events>();
        client->addDelegate(events);
        auto message = textTo("desk", "x");
        message->messageBodies.front().type = c.type;
        auto& body = message->messageBodies.front();
        body.remotePath = body.thumbnailRemotePath = c.address;
        bool answered = false;
        client->asyncFetchMessage(message, [&](auto&, auto&) { answered = true; });
        client.reset();
        kit::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(answered) << c.what;
    }
    fs::remove_all(folder);
}

// A received picture tapped before its thumbnail is here: the row's fetch and the tap's go for the
// same file. They share one download and both are answered with it; the picture and its thumbnail
// are two downloads.
TEST(ChatClientFetch, FetchesOfOneAttachmentShareOneDownload) {
    const struct {
        const char* what;
        bool secondIsThumbnail;
        std::size_t downloads;
    } cases[] = {{"the thumbnail twice", true, 1}, {"the thumbnail, then the picture", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_net::TestHttpServer server;  // holds its answers until released
        testsupport::ScratchFolder folder("chat-fetch");
        kit::ChatClientOptions options;
        options.port = 0;
        options.storeFolder = folder.path().string();
        auto client = kit::ChatClient::create(options);
        auto message = textTo("visitor", "");
        message->messageId = kit::ChatMessage::makeId();
        message->from = message->conversationChatter = "desk";
        auto& body = message->messageBodies.front();
        body.type = kit::ChatBodyType::Image;
        body.remotePath = body.thumbnailRemotePath = server.url("/hang");
        std::vector<std::optional<kit::ChatError>> answers;
        auto answer = [&](const std::shared_ptr<kit::ChatMessage>&, const std::optional<kit::ChatError>& e) {
            answers.push_back(e);
        };
        client->asyncFetchMessageThumbnail(message, answer);
        if (c.secondIsThumbnail)
            client->asyncFetchMessageThumbnail(message, answer);
        else
            client->asyncFetchMessage(message, answer);
        ASSERT_TRUE(waitFor([&] { return server.hanging() >= 1; }));
        server.release();
        ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
        EXPECT_FALSE(answers[0]) << answers[0]->description;
        EXPECT_FALSE(answers[1]) << answers[1]->description;
        EXPECT_EQ(server.hits("/hang"), c.downloads);
        EXPECT_EQ(body.thumbnailState, kit::ChatAttachmentState::Downloaded);
        std::ifstream thumbnail(body.thumbnailLocalPath);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(thumbnail), {}), "late answer");
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        client.reset();
    }
}

// Its own server, whose accounts are wiped between two runs of the app.
TEST(ChatClientLostAccount, AServerThatForgotTheAccountTakesItBackOnceAndTheConversationStays) {
    auto server = testsupport::startChatServer();
    ASSERT_TRUE(server);
    const auto folder = fs::temp_directory_path() / ("chat-lost-" + uniqueAccount());
    const std::string name = uniqueAccount();
    auto client = kit::ChatClient::create(testsupport::chatOptions(*server, folder.string()));
    auto events = std::make_shared<Events>();
    client->addDelegate(events);
    ASSERT_TRUE(signUpOn(*client, name, "tremolk"));
    client->asyncSendMessage(textTo(name, "记得我吗"));
    ASSERT_TRUE(waitFor([&] { return events->sent.size() == 1; }));
    client.reset();

    server->stop();
    for (const auto& entry : fs::directory_iterator(server->dataFolder()))
        if (entry.is_directory() && entry.path().filename() != "certs") fs::remove_all(entry.path());
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;

    client = kit::ChatClient::create(testsupport::chatOptions(*server, folder.string()));
    std::optional<kit::ChatError> loginError{kit::ChatError{}};
    client->asyncLogin(name, "tremolk", [&](const kit::Value&, const std::optional<kit::ChatError>& e) { loginError = e; });
    ASSERT_TRUE(waitFor([&] { return !loginError || loginError->code != 0; }));
    EXPECT_FALSE(loginError) << loginError->description;
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(client->registrationsAsked(), 1);
    EXPECT_EQ(client->conversationForChatter(name)->loadNumbersOfMessages(10, INT64_MAX).size(), 1u);

    // A wrong password for the account that is back is refused: one registration, answered 1007.
    auto other = kit::ChatClient::create(testsupport::chatOptions(*server, (folder / "other").string()));
    std::optional<kit::ChatError> refused;
    bool answered = false;
    other->asyncLogin(name, "wrong", [&](const kit::Value&, const std::optional<kit::ChatError>& e) {
        refused = e;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(other->registrationsAsked(), 1);
    other.reset();
    client.reset();
    fs::remove_all(folder);
}

TEST_F(ChatClientTest, AMessageIdAlreadyHeldIsDroppedOnArrival) {
    makeClient();
    const std::string me = signUp();
    auto other = kit::ChatClient::create(testsupport::chatOptions(*server_, (folder_ / "other").string()));
    ASSERT_TRUE(signUpOn(*other, uniqueAccount(), "tremolk"));
    auto message = other->asyncSendMessage(textTo(me, "只一次"));
    ASSERT_TRUE(waitFor([&] { return events_->received.size() == 1; }));
    EXPECT_EQ(events_->received[0]->messageId, message->messageId);
    // A resend under the same id (its first answer was lost to a killed app) reaches the server
    // again but not the conversation.
    other->asyncResendMessage(message);
    auto after = other->asyncSendMessage(textTo(me, "之后"));
    ASSERT_TRUE(waitFor([&] { return events_->received.size() == 2; }));
    EXPECT_EQ(events_->received[1]->messageId, after->messageId);
    EXPECT_EQ(client_->conversationForChatter(message->from)->loadNumbersOfMessages(10, INT64_MAX).size(), 2u);
}

// The child of the kill test: sends to `peer` as fast as the server answers, and writes one byte
// to descriptor 3 for each acknowledgement, until it is killed. Run only by the test below.
TEST(ChatKillChild, DISABLED_SendsUntilKilled) {
    const char* spec = std::getenv("OVIDRA_CHAT_KILL_CHILD");
    ASSERT_TRUE(spec);
    std::istringstream in(spec);
    kit::ChatClientOptions options;
    std::string account, password, peer;
    in >> options.host >> options.port >> options.domain >> options.storeFolder >> account >> password >> peer >>
        options.tlsCaFile;  // the server requires TLS, under its own authority
    auto client = kit::ChatClient::create(options);
    auto sender = std::make_shared<testsupport::ChatKillSender>(*client, peer);
    client->addDelegate(sender);
    client->asyncLogin(account, password);
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }));
    sender->start();
    waitFor([] { return false; });
    FAIL() << "not killed";
}

// A kill at any moment of a run of sends loses nothing: every message the server took is in the
// sender's store after the restart, none is left "sending", none is "delivered" that the server
// did not take; the next log-in turns those the server took but the kill left failed delivered,
// so only the others are offered again, and the resends reach the peer once.
TEST(ChatKill, EveryMessageTheServerTookIsStoredAndOnlyTheOthersAreSentAgain) {
    auto server = testsupport::startChatServer();
    ASSERT_TRUE(server);
    const auto folder = fs::temp_directory_path() / ("chat-kill-" + uniqueAccount());
    const std::string sender = *kit::ChatClient::normalizedAccount(uniqueAccount());
    const std::string peer = *kit::ChatClient::normalizedAccount(uniqueAccount());
    {
        auto client = kit::ChatClient::create(testsupport::chatOptions(*server, (folder / "setup").string()));
        ASSERT_TRUE(signUpOn(*client, sender, "tremolk"));
        ASSERT_TRUE(signUpOn(*client, peer, "tremolk"));
    }
    const auto senderFolder = folder / "sender";
    std::set<std::string> atPeer;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const std::string spec = server->host() + " " + std::to_string(server->c2sPort()) + " " + server->domain() +
                                 " " + senderFolder.string() + " " + sender + " tremolk " + peer + " " + server->caFile();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(out[0]);
            if (out[1] != 3) {
                ::dup2(out[1], 3);
                ::close(out[1]);
            }
            const int quiet = ::open("/dev/null", O_WRONLY);  // its own test report is not ours
            ::dup2(quiet, 1);
            ::setenv("OVIDRA_CHAT_KILL_CHILD", spec.c_str(), 1);
            ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
                    "--gtest_filter=ChatKillChild.DISABLED_SendsUntilKilled", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Killed after a different number of acknowledgements each round, mostly mid-send.
        const int acknowledgements = 5 + round * 23;
        char byte;
        for (int seen = 0; seen < acknowledgements && ::read(out[0], &byte, 1) == 1;) ++seen;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(out[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        // What the server took: the peer's offline messages.
        auto reader = kit::ChatClient::create(testsupport::chatOptions(*server, (folder / "peer").string()));
        auto events = std::make_shared<Events>();
        reader->addDelegate(events);
        reader->asyncLogin(peer, "tremolk");
        ASSERT_TRUE(waitFor([&] { return reader->isLoggedIn(); }));
        ASSERT_TRUE(waitFor([&] { return !events->offline.empty(); })) << events->received.size();  // the batch that comes with the log-in
        for (const auto& batch : events->offline)
            for (const auto& message : batch) atPeer.insert(message->messageId);
        reader.reset();

        auto stored = kit::ChatStore::open((senderFolder / (sender + ".db")).string());
        ASSERT_TRUE(stored);
        auto all = (*stored)->messagesBefore(peer, INT64_MAX, 100000);
        std::set<std::string> inStore;
        for (const auto& message : all) {
            inStore.insert(message->messageId);
            EXPECT_TRUE(message->deliveryState == kit::ChatDeliveryState::Delivered ||
                        message->deliveryState == kit::ChatDeliveryState::Failed);
            if (message->deliveryState == kit::ChatDeliveryState::Delivered) {
                EXPECT_TRUE(atPeer.count(message->messageId));
            }
        }
        for (const auto& id : atPeer) EXPECT_TRUE(inStore.count(id)) << id << " reached the peer but is not stored";
    }

    // The next run: the archive settles the failures the server took; the rest go again.
    auto client = kit::ChatClient::create(testsupport::chatOptions(*server, senderFolder.string()));
    client->asyncLogin(sender, "tremolk");
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }));
    auto settled = [&] {
        for (const auto& message : client->conversationForChatter(peer)->loadNumbersOfMessages(100000, INT64_MAX))
            if ((message->deliveryState == kit::ChatDeliveryState::Delivered) != (atPeer.count(message->messageId) == 1))
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(settled));
    int resent = 0;
    for (const auto& message : client->conversationForChatter(peer)->loadNumbersOfMessages(100000, INT64_MAX))
        if (message->deliveryState == kit::ChatDeliveryState::Failed) {
            client->asyncResendMessage(message);
            ++resent;
        }
    auto events = std::make_shared<Events>();
    client->addDelegate(events);
    ASSERT_TRUE(waitFor([&] { return static_cast<int>(events->sent.size()) == resent; })) << events->sent.size() << " of " << resent;
    client.reset();

    auto reader = kit::ChatClient::create(testsupport::chatOptions(*server, (folder / "peer").string()));
    auto received = std::make_shared<Events>();
    reader->addDelegate(received);
    reader->asyncLogin(peer, "tremolk");
    ASSERT_TRUE(waitFor([&] { return reader->isLoggedIn(); }));
    if (resent > 0) {
        ASSERT_TRUE(waitFor([&] { return !received->offline.empty(); }));
    }
    int arrived = 0;
    for (const auto& batch : received->offline) arrived += static_cast<int>(batch.size());
    EXPECT_EQ(arrived, resent);  // none of the messages the peer already had came again
    reader.reset();
    fs::remove_all(folder);
}
