#include "support/ChatViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <variant>

#include "SupportFixture.h"
#include "base/SettingsKeys.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/services/ChatStore.h"
#include "kit/ui/Application.h"
#include "kit/ui/ProgressHUD.h"
#include "support/ChatSandbox.h"
#include "support/EMIMHelper.h"

namespace {

constexpr const char* kDesk = "customerservice";

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class ChatScreenTest : public support_test::SupportFixture {
protected:
    static void SetUpTestSuite() {
        chat_ = testsupport::startChatServer().release();
        if (chat_) desk_ = testsupport::startDesk(*chat_).release();
    }
    static void TearDownTestSuite() {
        delete desk_;
        delete chat_;
        desk_ = nullptr;
        chat_ = nullptr;
    }

    void SetUp() override {
        SupportFixture::SetUp();
        ASSERT_TRUE(chat_ && desk_);
        chat_->configureApp();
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
    void onDevice(const std::string& profile) {
        useDevice(profile);
        newClient();
    }

    kit::ChatClient& client() { return kit::ChatClient::shared(); }
    std::string account() { return *kit::ChatClient::normalizedAccount(EMIMHelper::visitorAccountName()); }

    // Launches, waits for the visitor's log-in, and leaves the app on the home tab.
    void launchLoggedIn() {
        launch();
        ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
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

    static nlohmann::json ext(std::size_t index) {
        auto all = desk_->receivedExt();
        if (index >= all.size() || all[index].empty()) return nullptr;
        return nlohmann::json::parse(all[index]);
    }
    static std::size_t deskCount() { return desk_->received().size(); }

    static inline sandbox::ChatServer* chat_ = nullptr;
    static inline sandbox::DeskAgent* desk_ = nullptr;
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
    chat->didSendText("你好");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 3; }));
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "你好", "您好，客服已收到：你好"}));
    ASSERT_GT(deskCount(), before);
    const auto visitor = ext(before);
    ASSERT_FALSE(visitor.is_null());
    EXPECT_EQ(visitor["weichat"]["visitor"],
              (nlohmann::json{{"trueName", "张三"}, {"userNickname", "IOS-张三"}, {"companyName", "杭州"},
                              {"description", "1.8.0-1.8.0.0"}}));

    chat->didSendText("第二句");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 5; }));
    EXPECT_TRUE(ext(before + 1).is_null()) << desk_->receivedExt()[before + 1];
    EXPECT_EQ(row(*chat, 1)->status(), 2);
    EXPECT_EQ(row(*chat, 3)->status(), 2);
    EXPECT_FALSE(kit::Log::capturedContains("张三"));
    EXPECT_FALSE(kit::Log::capturedContains("杭州"));

    // Leaving and opening the chat again: the next first text carries the visitor once more.
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(driver().back());
    chat = openChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat).size(), 5u) << "the history is shown again";
    const std::size_t again = deskCount();
    chat->didSendText("又来了");
    ASSERT_TRUE(waitFor([&] { return deskCount() > again; }));
    EXPECT_FALSE(ext(again).is_null());
}

TEST_F(ChatScreenTest, AGuestWithoutNameOrCityIsSentAsTheGuestNickname) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::size_t before = deskCount();
    chat->didSendText("在吗");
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

TEST_F(ChatScreenTest, ARebuiltListStillOpensWithATimeRow) {
    launchLoggedIn();
    const std::int64_t t = nowMs() - 3600 * 1000;
    stored("早", t);
    stored("晚", t + 30 * 1000);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::vector<std::string> expected{"[time]", "早", "晚"};
    EXPECT_EQ(rows(*chat), expected);
    // Coming back to the app rebuilds the rows; the oldest message, within a minute of the last
    // time row placed, still opens the list with its time row.
    kit::NotificationCenter::defaultCenter().post(kit::kApplicationDidBecomeActiveNotification);
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat), expected);
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 3);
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
        layout();
        chat->handleLongPress(chat->tableView()->rectForRowAtIndexPath({0, index}).center());
        chat->deleteMenuAction();
        driver().runUntilIdle();
    };
    // A long press on a time row offers nothing.
    chat->handleLongPress(chat->tableView()->rectForRowAtIndexPath({0, 0}).center());
    EXPECT_FALSE(chat->longPressIndexPath());

    deleteRow(4);  // "丙" was alone under its time row: both go
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "甲", "乙"}));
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
    chat->didSendText("新话");
    driver().runUntilIdle();
    ASSERT_EQ(rows(*chat), (std::vector<std::string>{"新话"}));
    // Row 0 is a message row here, and a long press on it works like on any other.
    layout();
    chat->handleLongPress(chat->tableView()->rectForRowAtIndexPath({0, 0}).center());
    ASSERT_TRUE(chat->longPressIndexPath());
    chat->deleteMenuAction();
    driver().runUntilIdle();
    EXPECT_TRUE(rows(*chat).empty());
}

TEST_F(ChatScreenTest, MessagesLeftWhileAwayShowWhenTheChatOpens) {
    launchLoggedIn();
    client().logoff();
    desk_->sendText(account(), "您有一条留言");
    desk_->sendText(account(), "请回电");
    auto chat = openChat();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 3; }));
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"[time]", "您有一条留言", "请回电"}));
    EXPECT_FALSE(row(*chat, 1)->isSender);
}

TEST_F(ChatScreenTest, ACardArrivesAsARowAndACommandOnlyAsAHint) {
    launchLoggedIn();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    chat->didSendText("卡片");
    ASSERT_TRUE(waitFor([&] { return rows(*chat).size() == 3; }));
    auto card = row(*chat, 2);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->content, "客服图文混排消息");
    EXPECT_TRUE(card->message->ext["msgtype"].isDict());

    chat->didSendText("命令");
    ASSERT_TRUE(waitFor([&] { return driver().hudText() == "收到命令消息"; }));
    driver().runUntilIdle();
    EXPECT_EQ(rows(*chat).size(), 4u) << "the command itself is no row";
}
