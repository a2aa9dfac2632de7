#include "support/ChatViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>

#include "SupportFixture.h"
#include "base/SettingsKeys.h"
#include "base/UIViewController+HUD.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/render/Renderer.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/chat/ChatStore.h"
#include "kit/ui/Application.h"
#include "kit/ui/MenuController.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/ProgressHUD.h"
#include "support/AppUser.h"
#include "support/ChatSandbox.h"
#include "support/EMIMHelper.h"
#include "support/FreshProcess.h"
#include "support/RefuseThreads.h"
#include "support/chat/EMChatTextBubbleView.h"
#include "support/chat/EMChatViewCell.h"

namespace {

constexpr const char* kDesk = "customerservice";

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class ChatScreenTest : public testsupport::ChatPeers<support_test::SupportFixture> {
protected:
    void SetUp() override {
        SupportFixture::SetUp();
        ASSERT_TRUE(server_ && desk_);
        server_->configureApp();
        // Each test is a device of its own: a visitor account nobody registered yet.
        kit::Device::setIdentifierForVendorOverride(kit::Device::makeUUID());
        newClient();
        kit::Log::startCapture();
    }
    void TearDown() override {
        kit::Log::stopCapture();
        SupportFixture::TearDown();
        kit::ChatClient::setShared(nullptr);
        EMIMHelper::resetDefaultHelper();
        kit::Device::setIdentifierForVendorOverride(std::nullopt);
    }

    // The app's messaging client on this device's folder, as a new process has it.
    void newClient() {
        EMIMHelper::resetDefaultHelper();
        kit::ChatClient::setShared(kit::ChatClient::create(kit::ChatClientOptions::fromConfig()));
    }
    // Another phone: its own settings and vendor id, so its own visitor account and password.
    void onDevice(const std::string& profile) {
        useDevice(profile);
        kit::Device::setIdentifierForVendorOverride(kit::Device::makeUUID());
        newClient();
    }

    kit::ChatClient& client() { return kit::ChatClient::shared(); }
    std::string account() { return *kit::ChatClient::normalizedAccount(EMIMHelper::visitorAccountName()); }

    // Launches, waits for the visitor's log-in and for the server's archive to have been read
    // after it, and leaves the app on the home tab. A test that logs off or sends from there acts
    // on a session that is done starting: what the server routes to a session closed before its
    // first read would never be looked for.
    void launchLoggedIn() {
        launch();
        ASSERT_TRUE(waitFor([&] {
            return client().isLoggedIn() && client().store() && client().store()->archivePoint().has_value();
        }));
    }

    // "客服" on the home tab, then "在线客服": the chat on top at once.
    std::shared_ptr<ChatViewController> openChat() {
        tap("客服");
        tap("在线客服");
        auto chat = std::dynamic_pointer_cast<ChatViewController>(rootStack()->topViewController());
        EXPECT_TRUE(chat) << driver().topScreenClass();
        driver().runUntilIdle();
        return chat;
    }

    // What the rows show: "[time]" for a time row, the text of a message row.
    static std::vector<std::string> rows(const ChatViewController& chat) {
        std::vector<std::string> out;
        for (const auto& row : chat.dataSource()) {
            if (std::holds_alternative<std::string>(row))
                out.push_back("[time]");
            else
                out.push_back(std::get<std::shared_ptr<MessageModel>>(row)->content);
        }
        return out;
    }
    static std::shared_ptr<MessageModel> row(const ChatViewController& chat, std::size_t index) {
        if (index >= chat.dataSource().size()) return nullptr;
        auto* model = std::get_if<std::shared_ptr<MessageModel>>(&chat.dataSource()[index]);
        return model ? *model : nullptr;
    }

    // Stores messages from the desk in the visitor's store, as if received earlier.
    std::shared_ptr<kit::ChatMessage> stored(const std::string& text, std::int64_t at,
                                             kit::ChatBodyType type = kit::ChatBodyType::Text) {
        auto message = std::make_shared<kit::ChatMessage>();
        message->messageId = kit::ChatMessage::makeId();
        message->conversationChatter = kDesk;
        message->from = kDesk;
        message->to = account();
        message->timestamp = at;
        message->deliveryState = kit::ChatDeliveryState::Delivered;
        kit::ChatMessageBody body = kit::ChatClient::textBody(text);
        if (type == kit::ChatBodyType::Image) {
            body.type = kit::ChatBodyType::Image;
            body.text.clear();
            body.remotePath = server().baseUrl() + "chat-files/" + text + ".jpg";
            body.thumbnailRemotePath = body.remotePath;
            body.size = {400, 200};
        }
        message->messageBodies.push_back(body);
        EXPECT_TRUE(client().store() && client().store()->save(*message));
        return message;
    }

    // Types `text` into the input bar and presses the keyboard's send key.
    void say(ChatViewController& chat, const std::string& text) {
        ASSERT_TRUE(driver().tap(chat.chatToolBar()->inputTextView().get())) << driver().lastError();
        ASSERT_TRUE(driver().type(text)) << driver().lastError();
        ASSERT_TRUE(driver().type("\n")) << driver().lastError();
        driver().runUntilIdle();
    }

    // Holds a finger on row `index` for the long press's half second and lifts it.
    void longPress(ChatViewController& chat, int index) {
        layout();
        auto& table = *chat.tableView();
        table.scrollToRowAtIndexPath({0, index}, kit::TableViewScrollPosition::Middle, false);
        layout();
        const kit::Point at = table.convertPoint(table.rectForRowAtIndexPath({0, index}).center(), nullptr);
        sim_->window()->sendTouch(kit::TouchPhase::Began, at);
        driver().advance(0.6);
        sim_->window()->sendTouch(kit::TouchPhase::Ended, at);
        driver().runUntilIdle();
    }
    static std::vector<std::string> menuTitles() {
        std::vector<std::string> out;
        auto& menu = kit::MenuController::sharedMenuController();
        if (menu.isMenuVisible())
            for (const auto& item : menu.menuItems()) out.push_back(item.title);
        return out;
    }
    // Taps the menu's item (the keyboard may show a key of the same name).
    void chooseFromMenu(const std::string& title) {
        auto menu = kit::MenuController::sharedMenuController().menuView();
        ASSERT_TRUE(menu) << "no menu on show";
        std::function<kit::View*(kit::View&)> find = [&](kit::View& v) -> kit::View* {
            if (v.visibleText() == title) return &v;
            for (const auto& sub : v.subviews())
                if (auto* hit = find(*sub)) return hit;
            return nullptr;
        };
        kit::View* item = find(*menu);
        ASSERT_TRUE(item) << title;
        ASSERT_TRUE(driver().tap(item)) << driver().lastError();
        driver().runUntilIdle();
    }

    static nlohmann::json ext(std::size_t index) {
        auto all = desk_->receivedExt();
        if (index >= all.size() || all[index].empty()) return nullptr;
        return nlohmann::json::parse(all[index]);
    }
    static std::size_t deskCount() { return desk_->received().size(); }
};

}  // namespace

TEST_F(ChatScreenTest, OnlineServiceOpensAtOnceAndOnlyTheFirstTextCarriesTheVisitor) {
    store().set(kUserName, "张三");
    launch();
    // The home tab's locator settles the city at launch; the visitor's city is read when sending.
    driver().runUntilIdle();
    store().set(kUserCityloction, "杭州");
    auto chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "CustomerService");
    EXPECT_FALSE(chat->isChatGroup());
    EXPECT_EQ(chat->titleLabel()->text(), "移动客服");
    EXPECT_TRUE(chat->dataSource().empty()) << "a new visitor has no history";
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));

    const std::size_t before = deskCount();
    say(*chat, "你好");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 3; }));
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "你好", "您好，客服已收到：你好"}));
    ASSERT_GT(deskCount(), before);
    const auto visitor = ext(before);
    ASSERT_FALSE(visitor.is_null());
    EXPECT_EQ(visitor["weichat"]["visitor"],
              (nlohmann::json{{"trueName", "张三"}, {"userNickname", "IOS-张三"}, {"companyName", "杭州"},
                              {"description", "1.8.0-1.8.0.0"}}));

    // The list ends where the bar begins, the keyboard up under it.
    driver().advance(0.5);
    EXPECT_GT(chat->chatToolBar()->frame().height(), 46);
    EXPECT_DOUBLE_EQ(chat->tableView()->frame().maxY(), chat->chatToolBar()->frame().y());

    say(*chat, "第二句");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 5; }));
    EXPECT_TRUE(ext(before + 1).is_null()) << desk_->receivedExt()[before + 1];
    // The desk's answer may come before the server's word on our message: both sends settle.
    EXPECT_TRUE(waitFor([&] { return row(*chat, 1)->status() == 2 && row(*chat, 3)->status() == 2; }));
    EXPECT_FALSE(kit::Log::capturedContains("张三"));
    EXPECT_FALSE(kit::Log::capturedContains("杭州"));

    // Leaving and opening the chat again: the next first text carries the visitor once more.
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(driver().back());
    chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat).size(), 5u) << "the history is shown again";
    const std::size_t again = deskCount();
    say(*chat, "又来了");
    ASSERT_TRUE(waitFor([&] { return deskCount() > again; }));
    EXPECT_FALSE(ext(again).is_null());
}

TEST_F(ChatScreenTest, AGuestWithoutNameOrCityIsSentAsTheGuestNickname) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::size_t before = deskCount();
    say(*chat, "在吗");
    ASSERT_TRUE(waitFor([&] { return deskCount() > before; }));
    EXPECT_EQ(ext(before)["weichat"]["visitor"],
              (nlohmann::json{{"userNickname", "IOS-游客"}, {"description", "1.8.0-1.8.0.0"}}));
}

TEST_F(ChatScreenTest, TimeRowsSplitMessagesMoreThanAMinuteApart) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 3600 * 1000;
    stored("一", t);
    stored("二", t + 59 * 1000);  // shares the row of "一"
    stored("三", t + 59 * 1000 + 61 * 1000);
    stored("四", t + 59 * 1000 + 61 * 1000 + 30 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "一", "二", "[time]", "三", "四"}));
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 6);
}

TEST_F(ChatScreenTest, ARebuiltListPlacesTimeRowsFromTheLastOnePlaced) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 3600 * 1000;
    stored("早", t);
    stored("晚", t + 30 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "早", "晚"}));
    // Coming back to the app rebuilds the rows; the last time row placed stands at "早", whose
    // minute the rebuilt list is still in.
    kit::NotificationCenter::defaultCenter().post(kit::kApplicationDidBecomeActiveNotification);
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"早", "晚"}));
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 2);
}

TEST_F(ChatScreenTest, PullingDownLoadsOlderPagesAndFetchesThePicturesOfTheRowsItAdded) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 24 * 3600 * 1000;
    // 30 messages two minutes apart (each under a time row of its own); the oldest four are
    // pictures whose thumbnails the server no longer has.
    for (int i = 0; i < 30; ++i)
        stored("m" + std::to_string(i), t + i * 120 * 1000, i < 4 ? kit::ChatBodyType::Image : kit::ChatBodyType::Text);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->messages().size(), 20u);
    ASSERT_EQ(rows(*chat).size(), 40u);
    EXPECT_EQ(rows(*chat)[1], "m10");

    chat->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(driver().pull(kit::testing::Driver::Direction::Down)) << driver().lastError();
    driver().runUntilIdle();
    ASSERT_EQ(chat->messages().size(), 30u);
    ASSERT_EQ(rows(*chat).size(), 60u);
    EXPECT_EQ(rows(*chat)[9], "m4");  // after the four pictures
    // The older rows are the ones whose pictures are asked for.
    for (std::size_t i = 1; i < 8; i += 2) {
        auto model = row(*chat, i);
        ASSERT_TRUE(model && model->message);
        EXPECT_NE(model->message->firstBody()->thumbnailState, kit::ChatAttachmentState::None) << i;
    }
    ASSERT_TRUE(waitFor([&] { return driver().hudText() == "缩略图获取失败"; }));
    // The last of the 20 added rows is at the top: the former first row sits right under it.
    auto* table = chat->tableView().get();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForRowAtIndexPath({0, 19}).y());

    // Nothing older is left: the list stays as it is and the table is at a row it has.
    table->setContentOffset({0, 0});
    ASSERT_TRUE(driver().pull(kit::testing::Driver::Direction::Down));
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat).size(), 60u);
    EXPECT_GE(table->contentOffset().y, 0);
    EXPECT_LE(table->contentOffset().y, std::max(0.0, table->contentSize().height - table->frame().height()));
}

TEST_F(ChatScreenTest, DeletingTakesALoneTimeRowAlongAndTheStoreForgetsTheMessage) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 3600 * 1000;
    stored("甲", t);
    stored("乙", t + 10 * 1000);
    stored("丙", t + 300 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    ASSERT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "甲", "乙", "[time]", "丙"}));

    auto deleteRow = [&](int index) {
        longPress(*chat, index);
        ASSERT_EQ(menuTitles(), (std::vector<std::string>{"复制", "删除"}));
        chooseFromMenu("删除");
    };
    // A long press on a time row offers nothing.
    longPress(*chat, 0);
    EXPECT_TRUE(menuTitles().empty());
    EXPECT_FALSE(chat->longPressIndexPath());

    deleteRow(4);  // "丙" was alone under its time row: both go
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "甲", "乙"}));
    // The rows fade out over a moment, then they are gone from the screen.
    auto picture = [&] {
        layout();
        return kit::Renderer::renderToBitmap(*sim_->window(), 1).rgba;
    };
    driver().advance(0.05);
    EXPECT_TRUE(driver().sees("丙"));
    const auto early = picture();
    driver().advance(0.65);
    EXPECT_FALSE(driver().sees("丙"));
    const auto end = picture();
    EXPECT_NE(early, end);
    driver().advance(1);
    EXPECT_EQ(end, picture());
    deleteRow(1);  // "甲" shares its time row with "乙": the row stays
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "乙"}));
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(chat->longPressIndexPath());
    auto left = chat->conversation()->loadNumbersOfMessages(10, nowMs() + 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->firstBody()->text, "乙");
}

TEST_F(ChatScreenTest, ClearingEmptiesListAndStoreWithoutAskingAndAnEmptyListOnlySaysSo) {
    launchLoggedIn();
    stored("旧话", nowMs() - 20 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    ASSERT_EQ(rows(*chat).size(), 2u);
    auto& bar = *chat->navbgView();
    ASSERT_TRUE(driver().tap(bar.subviews().back().get())) << driver().lastError();  // the delete button
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_EQ(driver().hudText(), "删除记录...");
    EXPECT_FALSE(HUD::HUD(*chat)) << "a hint is no screen's progress HUD";
    EXPECT_TRUE(chat->dataSource().empty());
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(chat->conversation()->loadNumbersOfMessages(10, nowMs() + 1).empty());

    driver().advance(2.5);
    EXPECT_EQ(driver().hudText(), "");
    ASSERT_TRUE(driver().tap(bar.subviews().back().get()));
    EXPECT_EQ(driver().hudText(), "没有聊天记录");
    EXPECT_FALSE(driver().visibleAlert());

    // A message right after: within a minute of the last time row, so it shows without one.
    say(*chat, "新话");
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat).front(), "新话");
    // The service answers; wait for it so the rows stay still while the menu works on them.
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 2; }));
    ASSERT_EQ(rows(*chat), (std::vector<std::string>{"新话", "您好，客服已收到：新话"}));
    // The server's word on "新话" may come after the desk's answer; it reloads the table, which
    // would take the row from under a finger held on it.
    ASSERT_TRUE(waitFor([&] { return row(*chat, 0) && row(*chat, 0)->status() == 2; }));
    driver().runUntilIdle();
    // Row 0 is a message row here, and copy and delete work on it like on any other.
    longPress(*chat, 0);
    chooseFromMenu("复制");
    EXPECT_EQ(kit::Pasteboard::general().string().value_or("(none)"), "新话");
    EXPECT_FALSE(chat->longPressIndexPath());
    longPress(*chat, 0);
    chooseFromMenu("删除");
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"您好，客服已收到：新话"}));
    EXPECT_EQ(chat->conversation()->loadNumbersOfMessages(10, nowMs() + 1).size(), 1u);
}

TEST_F(ChatScreenTest, MessagesLeftWhileAwayShowWhenTheChatOpens) {
    launchLoggedIn();
    client().logoff();
    desk_->sendText(account(), "您有一条留言");
    desk_->sendText(account(), "请回电");
    auto chat = openChat();
    ASSERT_TRUE(chat);
    auto messageRows = [&] {
        std::vector<std::string> texts;
        for (const auto& text : rows(*chat))
            if (text != "[time]") texts.push_back(text);
        return texts;
    };
    ASSERT_TRUE(waitFor([&] { return messageRows().size() == 2; })) << ::testing::PrintToString(rows(*chat));
    driver().runUntilIdle();
    // The log-off runs on the connection's thread, so the first text may still arrive live; the
    // server's stamps on stored messages have whole seconds, so within one second the two may
    // stand in either order. The time marker is never reset: when a row shown before the last
    // rebuild (a text that came live, or an earlier load) placed the time row, the rebuilt list
    // starts without one; otherwise it starts with its time row.
    auto shown = rows(*chat);
    ASSERT_TRUE(shown.size() == 3 || shown.size() == 2) << ::testing::PrintToString(shown);
    if (shown.size() == 3) {
        EXPECT_EQ(shown[0], "[time]");
    }
    auto texts = messageRows();
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> sent{"您有一条留言", "请回电"};
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(texts, sent);
    const std::size_t first = shown.size() - 2;
    ASSERT_TRUE(row(*chat, first) && row(*chat, first + 1));
    EXPECT_FALSE(row(*chat, first)->isSender);
    EXPECT_FALSE(row(*chat, first + 1)->isSender);
}

// The phone's clock may run ahead and be set right, or be set back: what it stamped before (own
// texts, live answers) is no less the newest, and stays on screen above what comes later.
TEST_F(ChatScreenTest, AClockSetBackHidesNoMessageAndPutsNoneAboveOlderOnes) {
    struct PhoneClock {
        void set(double ahead) { kit::Dates::pinNow(kit::Dates::now() + ahead); }
        ~PhoneClock() { kit::Dates::pinNow(std::nullopt); }
    } phoneClock;
    launchLoggedIn();
    // Kept while the clock ran a day ahead.
    for (int i = 0; i < 3; ++i)
        stored("一天前记下的" + std::to_string(i), nowMs() + 24 * 3600 * 1000 + i * 1000);
    std::vector<std::string> expected{"一天前记下的0", "一天前记下的1", "一天前记下的2"};
    auto texts = [&](const ChatViewController& chat) {
        std::vector<std::string> out;
        for (const auto& text : rows(chat))
            if (text != "[time]") out.push_back(text);
        return out;
    };
    const struct Step {
        const char* what;
        double ahead;  // the phone's clock against the right time
        const char* text;
    } steps[] = {{"ten minutes fast", 600, "钟快时"},
                 {"set right", 0, "钟准时"},
                 {"a day slow", -24 * 3600, "钟慢时"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        kit::Dates::pinNow(std::nullopt);
        if (step.ahead != 0) phoneClock.set(step.ahead);
        auto chat = openChat();
        ASSERT_TRUE(chat);
        EXPECT_EQ(texts(*chat), expected);
        say(*chat, step.text);
        expected.push_back(step.text);
        expected.push_back(std::string("您好，客服已收到：") + step.text);
        EXPECT_TRUE(waitFor([&] { return texts(*chat).size() == expected.size(); }));
        EXPECT_EQ(texts(*chat), expected);
        ASSERT_TRUE(driver().back());
        ASSERT_TRUE(driver().back());
    }
    kit::Dates::pinNow(std::nullopt);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(texts(*chat), expected);
}

// An added message reaches the rows a turn of the loop later; a page loaded from the store in
// between (the offline batch's, or a pull-down's) already holds it, and the list shows it once.
TEST_F(ChatScreenTest, AMessageAddedWhileAPageLoadsShowsOnce) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const struct {
        const char* what;
        std::function<std::string()> race;  // adds a message and loads a page on one turn; its id
    } cases[] = {
        {"a live message, then the offline batch",
         [&] {
             const auto arrived = stored("刚到", nowMs());
             chat->didReceiveMessage(client().messageWithId(arrived->messageId));
             chat->didFinishedReceiveOfflineMessages({stored("留言", nowMs())});
             return arrived->messageId;
         }},
        {"a sent text, then a pull-down",
         [&] {
             chat->sendTextMessage("刚发");
             const std::string id = chat->messages().back()->messageId;
             chat->loadMoreMessages();
             return id;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = c.race();
        driver().runUntilIdle();
        const auto& shown = chat->dataSource();
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const ChatViewController::Row& r) {
                                    const auto* model = std::get_if<std::shared_ptr<MessageModel>>(&r);
                                    return model && (*model)->messageId() == id;
                                }),
                  1)
            << ::testing::PrintToString(rows(*chat));
        EXPECT_EQ(std::count_if(chat->messages().begin(), chat->messages().end(),
                                [&](const auto& message) { return message->messageId == id; }),
                  1);
    }
}

namespace {

// Run in a child process: the app starts again once the system has no thread left to give, so the
// chat's connection gets none. Ends the child with 0 when the app runs on, the chat opens, its
// log-in answers a network error and a text sent there shows as failed.
struct LoginAnswers : kit::ChatClientDelegate {
    std::vector<std::optional<kit::ChatError>> errors;
    void didLoginWithInfo(const kit::Value&, const std::optional<kit::ChatError>& error) override {
        errors.push_back(error);
    }
};

class ChatWithoutThreadsTest : public ChatScreenTest {
protected:
    [[noreturn]] void startWithoutThreads() {
        // A first start as usual, through the same screens, so that the text layout has matched
        // the fonts they draw with (each match wants a thread of its own); then the system runs
        // out, and the app starts again.
        launchLoggedIn();
        if (auto chat = openChat()) say(*chat, "有人吗");
        sim_->terminate();
        if (!testsupport::refuseThreads()) _exit(3);
        newClient();
        app_ = std::make_shared<AppDelegate>();
        const bool relaunched = sim_->relaunch(app_);
        auto answers = std::make_shared<LoginAnswers>();
        client().addDelegate(answers);
        auto chat = relaunched ? openChat() : nullptr;
        std::shared_ptr<MessageModel> sent;
        if (chat) {
            say(*chat, "有人吗");
            waitFor([&] {
                for (const auto& r : chat->dataSource())
                    if (auto* model = std::get_if<std::shared_ptr<MessageModel>>(&r);
                        model && (*model)->content == "有人吗")
                        sent = *model;
                return sent && sent->status() == static_cast<std::int64_t>(kit::ChatDeliveryState::Failed);
            });
        }
        const bool networkError =
            std::any_of(answers->errors.begin(), answers->errors.end(),
                        [](const auto& error) { return error && error->code == kit::ChatError::kNetwork; });
        const bool ok = chat && rootStack()->topViewController() == chat && sent &&
                        sent->status() == static_cast<std::int64_t>(kit::ChatDeliveryState::Failed) &&
                        networkError && !client().isLoggedIn();
        chat.reset();
        TearDown();
        TearDownTestSuite();
        _exit(ok ? 0 : 1);
    }
};

}  // namespace

TEST_F(ChatWithoutThreadsTest, AStartWithNoThreadForTheChatRunsOnAndTheChatReportsANetworkError) {
    testsupport::expectExitsWithZeroInAFreshProcess([this] { startWithoutThreads(); });
}

// The install's visitor account outlives its settings: wiped, set aside as damaged, or refreshed
// (which forgets the stored account), the next start registers the same name again, is told it
// exists, and logs in with the password it was registered with.
TEST_F(ChatScreenTest, AVisitorWhoseSettingsWereResetChatsOnUnderTheSameAccount) {
    enum class Reset { Wiped, Damaged, Refreshed };
    for (Reset reset : {Reset::Wiped, Reset::Damaged, Reset::Refreshed}) {
        SCOPED_TRACE(static_cast<int>(reset));
        onDevice("375x667");
        launchLoggedIn();
        const std::string account = store().text(kCSEMUsername).value_or("(none)");
        if (reset == Reset::Refreshed) EMIMHelper::defaultHelper().refreshHelperData();
        sim_->terminate();
        const auto file = std::filesystem::path(sim_->dataFolder()) / "settings.json";
        if (reset == Reset::Wiped) std::filesystem::remove(file);
        if (reset == Reset::Damaged) std::ofstream(file, std::ios::trunc) << "{\"username\": ";
        kit::Settings::openStandard(sim_->dataFolder());
        EXPECT_FALSE(store().has(kCSEMUsername));
        testsupport::guideAlreadySeen(store());

        newClient();  // a new process
        launchLoggedIn();
        if (HasFatalFailure()) return;
        EXPECT_EQ(client().registrationsAsked(), 1);
        EXPECT_EQ(store().text(kCSEMUsername), account);
        auto chat = openChat();
        ASSERT_TRUE(chat);
        say(*chat, "还在吗");
        EXPECT_TRUE(waitFor([&] {
            const auto shown = rows(*chat);
            return std::find(shown.begin(), shown.end(), "您好，客服已收到：还在吗") != shown.end();
        }));
        ASSERT_TRUE(driver().back());
        ASSERT_TRUE(driver().back());
    }
}

TEST_F(ChatScreenTest, LeavingAGroupClosesOnlyThatGroupsChatAndWhatWasOpenedOverIt) {
    launch();
    const struct {
        bool group;
        const char* left;
        bool closes;
    } cases[] = {
        {false, "CustomerService", false}, {true, "another-group", false}, {true, "desk-group", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        auto chat = std::make_shared<ChatViewController>(c.group ? "desk-group" : "CustomerService", c.group);
        const std::size_t below = rootStack()->viewControllers().size();
        rootStack()->push(chat, false);
        rootStack()->push(std::make_shared<kit::ViewController>(), false);
        driver().runUntilIdle();
        chat->didLeaveGroup(c.left, kit::ChatGroupLeaveReason::BeRemoved, std::nullopt);
        driver().runUntilIdle();
        EXPECT_EQ(rootStack()->viewControllers().size(), c.closes ? below : below + 2);
        rootStack()->popTo(rootStack()->viewControllers()[below - 1].get(), false);
        driver().runUntilIdle();
    }
}

TEST_F(ChatScreenTest, ACardArrivesAsARowAndACommandOnlyAsAHint) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    say(*chat, "卡片");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 3; }));
    auto card = row(*chat, 2);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->content, "客服图文混排消息");
    EXPECT_TRUE(card->message->ext["msgtype"].isDict());
    const std::string* picture = card->message->ext["imageName"].text();
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, "pic_wangbabeijing_nor");

    say(*chat, "命令");
    ASSERT_TRUE(waitFor([&] { return driver().hudText() == "收到命令消息"; }));
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat).size(), 4u) << "the command itself is no row";
}

TEST_F(ChatScreenTest, APictureFromTheLibraryGoesOutAndTheServicesPictureComesBack) {
    const auto library = std::filesystem::path(sim_->dataFolder()) / "library";
    std::filesystem::create_directories(library);
    std::filesystem::copy_file(std::filesystem::path(kit::Bundle::main().resourceDir()) / "images" / "people@2x.png",
                               library / "1.png");
    kit::PhotoLibrarySimulation::setFolder(library.string());
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::size_t before = deskCount();

    ASSERT_TRUE(driver().tap(chat->chatToolBar()->moreButton().get())) << driver().lastError();
    ASSERT_TRUE(driver().tap(chat->chatToolBar()->moreView()->photoButton().get())) << driver().lastError();
    ASSERT_TRUE(chat->presentedViewController());
    ASSERT_EQ(chat->presentedViewController()->className(), "ImagePickerController");
    ASSERT_TRUE(driver().tapTag(1)) << driver().lastError();
    driver().runUntilIdle();
    EXPECT_EQ(driver().topScreenClass(), "ChatViewController");

    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 4; }));
    EXPECT_EQ(desk_->received()[before].substr(desk_->received()[before].find(": ")), ": [img]");
    EXPECT_TRUE(ext(before).is_null()) << "a picture never carries the visitor";
    auto own = row(*chat, 1);
    auto back = row(*chat, 2);
    ASSERT_TRUE(own && back);
    EXPECT_EQ(own->type, 2);
    EXPECT_TRUE(own->isSender);
    EXPECT_EQ(back->type, 2);
    EXPECT_FALSE(back->isSender);
    EXPECT_EQ(rows(*chat)[3], "收到您的图片");
    // The received picture's thumbnail is fetched and its row shows it.
    ASSERT_TRUE(waitFor([&] {
        auto shown = row(*chat, 2);
        return shown && shown->message->firstBody()->thumbnailState == kit::ChatAttachmentState::Downloaded &&
               shown->thumbnailImage;
    })) << static_cast<int>(row(*chat, 2)->message->firstBody()->thumbnailState) << " "
        << row(*chat, 2)->message->firstBody()->thumbnailRemotePath << " | "
        << row(*chat, 2)->message->firstBody()->thumbnailLocalPath << " hud " << driver().hudText();
    // A picture's menu offers only deleting. (Asked once the rows are settled: a late word from the
    // server reloads the table under the finger.)
    ASSERT_TRUE(waitFor([&] { return row(*chat, 1) && row(*chat, 1)->status() == 2; }));
    driver().runUntilIdle();
    longPress(*chat, 1);
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"删除"}));
    kit::MenuController::sharedMenuController().setMenuVisible(false);

    // A tap on the received picture fetches the full one, then shows it full screen; coming back
    // keeps the list where it was.
    driver().runUntilIdle();
    layout();
    auto cell = std::dynamic_pointer_cast<EMChatViewCell>(chat->tableView()->cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(cell && cell->bubbleView());
    ASSERT_TRUE(driver().tap(cell->bubbleView().get())) << driver().lastError();
    EXPECT_EQ(driver().hudText(), "正在获取大图...");
    ASSERT_TRUE(kit::ProgressHUD::overlayView());
    EXPECT_EQ(kit::ProgressHUD::overlayView()->superview(), chat->view().get()) << "over the chat alone";
    EXPECT_EQ(HUD::HUD(*chat), kit::ProgressHUD::overlayView()) << "the chat's own HUD";
    ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "PhotoBrowser"; })) << driver().topScreenClass();
    EXPECT_EQ(driver().hudText(), "");
    EXPECT_FALSE(HUD::HUD(*chat));
    EXPECT_FALSE(chat->isScrollToBottom());
    const double offset = chat->tableView()->contentOffset().y;
    ASSERT_TRUE(driver().tap("完成")) << driver().lastError();
    driver().runUntilIdle();
    EXPECT_EQ(driver().topScreenClass(), "ChatViewController");
    EXPECT_TRUE(chat->isScrollToBottom()) << "only this one return skips the scroll";
    EXPECT_DOUBLE_EQ(chat->tableView()->contentOffset().y, offset);
    kit::PhotoLibrarySimulation::reset();
}

TEST_F(ChatScreenTest, TheMorePanelsPicturesOpenTheirSourceAndTheCaptionsArePlainText) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    auto& more = *chat->chatToolBar()->moreView();
    const struct {
        const char* caption;
        kit::Button* picture;
        kit::ImagePickerController::SourceType source;
    } cases[] = {{"图片", more.photoButton().get(), kit::ImagePickerController::SourceType::PhotoLibrary},
                 {"相机", more.takePicButton().get(), kit::ImagePickerController::SourceType::Camera}};
    kit::CameraSimulation::showFrame(kit::Image::named("people")->bitmap());  // a camera with a view
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(driver().tap(chat->chatToolBar()->moreButton().get())) << driver().lastError();
        auto caption = driver().findText(c.caption);
        ASSERT_TRUE(caption);
        EXPECT_FALSE(caption->isUserInteractionEnabled());
        ASSERT_TRUE(driver().tapAt(caption->superview()->convertPoint(caption->center(), nullptr)));
        driver().runUntilIdle();
        EXPECT_FALSE(chat->presentedViewController()) << "a caption opens nothing";

        if (!more.window()) {
            ASSERT_TRUE(driver().tap(chat->chatToolBar()->moreButton().get())) << driver().lastError();
        }
        ASSERT_TRUE(driver().tap(c.picture)) << driver().lastError();
        driver().runUntilIdle();
        auto picker = std::dynamic_pointer_cast<kit::ImagePickerController>(chat->presentedViewController());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker, chat->imagePicker());  // one picker for both sources, kept
        EXPECT_EQ(picker->sourceType(), c.source);
        chat->imagePickerControllerDidCancel(*picker);
        driver().runUntilIdle();
        ASSERT_FALSE(chat->presentedViewController());
    }

    // No camera: the camera's picture opens nothing and nothing goes to the desk.
    kit::CameraSimulation::clear();
    const std::size_t before = deskCount();
    if (!more.window()) {
        ASSERT_TRUE(driver().tap(chat->chatToolBar()->moreButton().get())) << driver().lastError();
    }
    ASSERT_TRUE(driver().tap(more.takePicButton().get())) << driver().lastError();
    driver().runUntilIdle();
    EXPECT_FALSE(chat->presentedViewController());
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(deskCount(), before);
    kit::CameraSimulation::reset();
}

TEST_F(ChatScreenTest, AnOfflinePictureAtTheBottomGetsItsThumbnail) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 3600 * 1000;
    for (int i = 0; i < 3; ++i) stored("旧" + std::to_string(i), t + i * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    // A picture the server holds: the visitor's own, uploaded by sending it.
    chat->sendImageMessage(kit::Image::named("people")->bitmap());
    // Its row shows at once; its address is known once the server's acknowledgement has settled.
    ASSERT_TRUE(waitFor([&] {
        auto sent = row(*chat, 5);
        const auto* body = sent && sent->message ? sent->message->firstBody() : nullptr;
        return rows(*chat).size() == 8 && body && !body->remotePath.empty();
    })) << ::testing::PrintToString(rows(*chat));
    ASSERT_TRUE(row(*chat, 5)->isSender);
    const std::string address = row(*chat, 5)->message->firstBody()->remotePath;

    // The service's picture came while the visitor was away: the client stores it and reports the
    // offline batch; its row lands at the bottom of the open list.
    auto away = stored("离线图", nowMs(), kit::ChatBodyType::Image);
    auto& body = away->messageBodies.front();
    body.remotePath = body.thumbnailRemotePath = address;
    ASSERT_TRUE(client().store()->save(*away));
    chat->didFinishedReceiveOfflineMessages({away});
    driver().runUntilIdle();
    ASSERT_EQ(chat->messages().size(), 7u);
    ASSERT_TRUE(waitFor([&] {
        auto last = std::get_if<std::shared_ptr<MessageModel>>(&chat->dataSource().back());
        return last && (*last)->messageId() == away->messageId && (*last)->thumbnailImage;
    })) << driver().hudText();
}

TEST_F(ChatScreenTest, AMessageThatFailedWhileTheServerWasDownIsSentAgainFromItsRow) {
    // A server of its own: this one is stopped and started again.
    auto own = testsupport::startChatServer();
    ASSERT_TRUE(own);
    auto ownDesk = testsupport::startDesk(*own);  // makes the service's account on that server
    ASSERT_TRUE(ownDesk);
    own->configureApp();
    newClient();
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);

    const int port = own->c2sPort();
    own->stop();
    ASSERT_TRUE(waitFor([&] { return !client().isLoggedIn(); }));
    say(*chat, "还在吗");
    ASSERT_TRUE(waitFor([&] { return row(*chat, 1) && row(*chat, 1)->status() == 3; }));
    layout();
    auto shown = chat->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(shown) << chat->tableView()->numberOfRowsInSection(0) << " rows, frame " << chat->tableView()->frame().height();
    auto cell = std::dynamic_pointer_cast<EMChatViewCell>(shown);
    ASSERT_TRUE(cell && cell->retryButton()) << shown->className();
    EXPECT_FALSE(cell->retryButton()->isHidden());

    std::string error;
    ASSERT_TRUE(own->start(&error)) << error;
    ASSERT_EQ(own->c2sPort(), port) << "the server came back elsewhere";
    // Opening the chat again logs the visitor in again; the failed message is still there.
    ASSERT_TRUE(driver().back());
    tap("在线客服");
    chat = std::dynamic_pointer_cast<ChatViewController>(rootStack()->topViewController());
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    ASSERT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "还在吗"}));
    ASSERT_EQ(row(*chat, 1)->status(), 3);

    layout();
    cell = std::dynamic_pointer_cast<EMChatViewCell>(chat->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell && cell->retryButton());
    ASSERT_TRUE(driver().tap(cell->retryButton().get())) << driver().lastError();
    EXPECT_EQ(row(*chat, 1)->status(), 1) << "the row shows the new send at once";
    ASSERT_TRUE(waitFor([&] { return row(*chat, 1)->status() == 2; }));
    layout();
    cell = std::dynamic_pointer_cast<EMChatViewCell>(chat->tableView()->cellForRowAtIndexPath({0, 1}));
    EXPECT_TRUE(cell->activityView()->isHidden());
}

TEST_F(ChatScreenTest, DrawsAtBothSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        onDevice(device);
        store().set(kUserName, "张三");
        launchLoggedIn();
        stored("您好，请问有什么可以帮您？访问 http://example.com/help 查看帮助", nowMs() - 600 * 1000);
        auto chat = openChat();
        ASSERT_TRUE(chat);
        say(*chat, "我的照片审核一直没有通过，怎么办😊");
        // The service's answer first, so the rows stand in the same order on every run.
        ASSERT_TRUE(waitFor([&] { return rows(*chat).size() >= 5; }));
        say(*chat, "卡片");
        ASSERT_TRUE(waitFor([&] { return rows(*chat).size() >= 7; }));
        // The desk's answer may come before the server's word on our message: the picture shows
        // both sends settled, not a spinner still turning.
        ASSERT_TRUE(waitFor([&] {
            for (std::size_t i = 0; i < chat->dataSource().size(); ++i)
                if (auto model = row(*chat, i); model && model->status() == 1) return false;
            return true;
        }));
        chat->keyBoardHidden();
        driver().advance(1);
        // Rows arrive from the server in their own order; a reload lays the cells out in row
        // order, and the time rows name the wall-clock time of this run.
        chat->tableView()->reloadData();
        std::vector<std::string> times;
        for (const auto& entry : chat->dataSource())
            if (const auto* time = std::get_if<std::string>(&entry)) times.push_back(*time);
        expectShotDraws(std::string("chat-") + device, times);
        EXPECT_DOUBLE_EQ(chat->chatToolBar()->frame().maxY(), chat->view()->bounds().height());
        EXPECT_DOUBLE_EQ(chat->tableView()->frame().y(), 64);
    }
}

TEST_F(ChatScreenTest, HintsStandLowInTheWindowOfEachPhone) {
    const struct {
        const char* device;
        double below;  // the hint's middle under the window's middle
    } cases[] = {{"375x667", 150}, {"320x568", 200}, {"320x480", 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        onDevice(c.device);
        launch();
        auto chat = openChat();
        ASSERT_TRUE(chat);
        ASSERT_TRUE(driver().tap(chat->navbgView()->subviews().back().get()));  // delete, with nothing to delete
        ASSERT_EQ(driver().hudText(), "没有聊天记录");
        EXPECT_EQ(kit::ProgressHUD::overlayView()->superview(), sim_->window());
        EXPECT_DOUBLE_EQ(kit::ProgressHUD::boxFrame().midY(), sim_->window()->bounds().height() / 2 + c.below);
    }
}

TEST_F(ChatScreenTest, ATappedLinkOpensOutsideTheApp) {
    launchLoggedIn();
    stored("帮助在 http://example.com/help 里", nowMs() - 60 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    layout();
    auto cell = std::dynamic_pointer_cast<EMChatViewCell>(chat->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    auto bubble = std::dynamic_pointer_cast<EMChatTextBubbleView>(cell->bubbleView());
    ASSERT_TRUE(bubble);
    ASSERT_EQ(bubble->urlMatches().size(), 1u);
    // A point on the link: its middle character.
    const auto& link = bubble->urlMatches()[0];
    const std::size_t middle = link.location + link.length / 2;
    std::optional<kit::Point> on;
    const kit::Rect area = bubble->bounds();
    for (double y = 1; y < area.height() && !on; y += 2)
        for (double x = 1; x < area.width() && !on; x += 2)
            if (bubble->characterIndexAtPoint({x, y}) == middle) on = kit::Point{x, y};
    ASSERT_TRUE(on);
    const auto before = kit::Application::shared().openedURLs().size();
    ASSERT_TRUE(driver().tapAt(bubble->convertPoint(*on, nullptr))) << driver().lastError();
    ASSERT_EQ(kit::Application::shared().openedURLs().size(), before + 1);
    EXPECT_EQ(kit::Application::shared().openedURLs().back(), "http://example.com/help");
}
