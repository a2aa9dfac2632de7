/*
 * Checks the chat's message rows built by the shared row fixture: which reuse identifier a model
 * gets, how large each kind of bubble and row is, and where avatar, bubble and label sit for own
 * and received messages on two phone widths. It also checks which picture a card shows, how the
 * delivery state drives the activity indicator and retry button, and which taps reach the host as
 * router events. Each test opens a window, stacks rows with addRow, which sets the model and row
 * height as the chat does, and then reads frames or host events. The delivery test changes the
 * message's state and forces a layout before it reads the indicators again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/foundation/RunLoop.h"

#include "kit/ui/Pasteboard.h"
#include "src/support/chat/ChatRowsFixture.h"
#include "support/chat/EMChatCustomBubbleView.h"
#include "support/chat/EMChatImageBubbleView.h"
#include "support/chat/EMChatTextBubbleView.h"

using namespace chat_test;

namespace {

// A window size to open the rows in; its name labels failure messages and screenshot names.
struct Phone {
    const char* name;
    double width, height;
};
// The layout test repeats on both sizes, so own rows must follow the right edge rather than sit at
// a fixed x.
constexpr Phone kPhones[] = {{"375x667", 375, 667}, {"320x480", 320, 480}};

// A received text model whose message extension carries a card dictionary under "msgtype", keyed
// "order" or "track". The sizes test expects the order form, with its extra order_title line, to
// make the bubble 20 points taller: 126 against 106.
std::shared_ptr<MessageModel> cardModel(bool order) {
    auto model = textModel("[卡片]", false);
    kit::Value card;
    card.set("title", "我正在看");
    card.set("order_title", "订单号：20261212");
    card.set("desc", "上网卡 一百元 年终优惠");
    card.set("price", "￥100");
    kit::Value msgtype;
    msgtype.set(order ? "order" : "track", card);
    model->message->ext.set("msgtype", msgtype);
    return model;
}

}  // namespace

// The identifier is "MessageCell", then Sender or Receiver, then a kind. The cases map types 1 to
// 5 to Text, Image, Video, Location and Audio, turn a text with a msgtype extension into Custom,
// and give the unknown types 6 and 7 no kind suffix.
TEST(EMChatViewBaseCell, IdentifierNamesSideAndKind) {
    struct Case {
        std::int64_t type;
        bool own;
        bool msgtype;
        const char* identifier;
    } cases[] = {
        {1, true, false, "MessageCellSenderText"},
        {1, false, true, "MessageCellReceiverCustom"},
        {2, false, false, "MessageCellReceiverImage"},
        {3, true, false, "MessageCellSenderVideo"},
        {4, false, false, "MessageCellReceiverLocation"},
        {5, false, false, "MessageCellReceiverAudio"},
        {6, true, false, "MessageCellSender"},
        {7, false, false, "MessageCellReceiver"},
    };
    for (const auto& c : cases) {
        auto model = textModel("x", c.own);
        model->type = c.type;
        // Even an empty dictionary under msgtype is enough to choose Custom.
        if (c.msgtype) model->message->ext.set("msgtype", kit::Value(kit::Value::Dict{}));
        EXPECT_EQ(EMChatViewBaseCell::cellIdentifierForMessageModel(*model), c.identifier) << c.identifier;
    }
}

// In every case here the row is the bubble's height plus 8, e.g. a 60-high landscape picture in a
// 68-point row. The expectations keep each picture bubble within 125 wide and 120 high, including
// a picture whose size is unknown.
TEST_F(ChatRowsTest, EachKindOfRowHasItsBubbleSizeAndRowHeight) {
    open(375, 667);
    struct Case {
        const char* what;
        std::shared_ptr<MessageModel> model;
        kit::Size bubble;  // 0 x 0: no bubble
        double row;
    } cases[] = {
        {"square received picture of unknown size", imageModel({0, 0}, false, nullptr), {125, 120}, 128},
        {"landscape picture", imageModel({400, 200}, false, twoColourPicture(40, 20)), {125, 60}, 68},
        {"portrait own picture", imageModel({200, 400}, true, twoColourPicture(20, 40)), {65, 120}, 128},
        {"track card", cardModel(false), {214, 106}, 114},
        {"order card", cardModel(true), {214, 126}, 134},
    };
    // All rows stack in one host, so each case also moves the fixture's bottom down by its row
    // height.
    for (auto& c : cases) {
        auto cell = addRow(c.model);
        ASSERT_TRUE(cell->bubbleView()) << c.what;
        EXPECT_EQ(cell->bubbleView()->frame().size, c.bubble) << c.what;
        EXPECT_EQ(cell->frame().height(), c.row) << c.what;
    }

    // A one-line text: at least 40 high, the row at least 58.
    auto text = addRow(textModel("你好", false));
    EXPECT_EQ(text->bubbleView()->frame().height(), 40);
    EXPECT_EQ(text->frame().height(), 58);
    // Longer texts wrap within 200 points and grow the row with them.
    auto longText =
        addRow(textModel(std::string(60, 'w') + " 这是一段很长的客服回复，会换成好几行显示出来。", false));
    // The 24 points above the 200-point text width leave room for the balloon's padding.
    EXPECT_LE(longText->bubbleView()->frame().width(), 200 + 24);
    EXPECT_GT(longText->frame().height(), 58 + 30);
    // The row height is the bubble class's own computed height, truncated to whole points, plus
    // the 8-point margin, which ties addRow's height to heightForBubbleWithObject.
    EXPECT_EQ(longText->frame().height(),
              std::trunc(EMChatTextBubbleView::heightForBubbleWithObject(*longText->messageModel())) + 8);

    // Kinds without a bubble: the avatar alone in a 58-point row.
    for (std::int64_t type : {3, 4, 5, 9}) {
        // Types 3, 4 and 5 have identifiers of their own in the table above, yet here they lay out
        // no bubble, just like the unknown type 9.
        auto model = textModel("", false);
        model->type = type;
        auto cell = addRow(model);
        EXPECT_FALSE(cell->bubbleView()) << type;
        EXPECT_EQ(cell->frame().height(), 58) << type;
        EXPECT_FALSE(cell->headImageView()->isHidden());
    }
}

TEST_F(ChatRowsTest, OwnRowsSitRightAndReceivedRowsLeftOnBothPhones) {
    for (const auto& phone : kPhones) {
        open(phone.width, phone.height);
        addTimeRow("12:30");
        auto received = addRow(textModel("您好，有什么可以帮您？😀 请看 www.example.com", false));
        auto own = addRow(textModel("我的上网卡怎么充值？👍", true));
        auto ownPicture = addRow(imageModel({400, 300}, true, twoColourPicture(80, 60)));
        auto card = addRow(cardModel(true));
        auto failed = addRow(textModel("发送失败的消息", true, kit::ChatDeliveryState::Failed));
        auto sending = addRow(textModel("正在发送", true, kit::ChatDeliveryState::Sending));

        // Received rows put the 40-point avatar 5 points from the left and the bubble at x 50, 5
        // points past it, both 8 points down. No activity view is made for them.
        for (const auto& cell : {received, card}) {
            EXPECT_EQ(cell->headImageView()->frame(), kit::Rect(5, 8, 40, 40)) << phone.name;
            EXPECT_EQ(cell->bubbleView()->frame().origin, (kit::Point{50, 8})) << phone.name;
            EXPECT_FALSE(cell->activityView());
        }
        for (const auto& cell : {own, ownPicture, failed, sending}) {
            // Own rows mirror this. The avatar's x is the width minus 45 (330 on the wider phone,
            // 275 on the narrower), and the bubble ends 5 points before it.
            EXPECT_EQ(cell->headImageView()->frame(), kit::Rect(phone.width - 45, 8, 40, 40)) << phone.name;
            EXPECT_EQ(cell->bubbleView()->frame().maxX(), phone.width - 50) << phone.name;
            // A 20-point radius on a 40-point avatar makes it a circle.
            EXPECT_EQ(cell->headImageView()->cornerRadius(), 20);
        }
        // The text's label sits inside the balloon, clear of its tail.
        auto label = std::dynamic_pointer_cast<EMChatTextBubbleView>(own->bubbleView())->textLabel();
        // The own label starts 8 points from the balloon's left and stops 13 short of its right,
        // 21 in all. The received label starts at 13, so the wider gap is on the other side.
        EXPECT_EQ(label->frame().x(), 8);
        EXPECT_EQ(label->frame().width(), own->bubbleView()->frame().width() - 21);
        auto receivedLabel =
            std::dynamic_pointer_cast<EMChatTextBubbleView>(received->bubbleView())->textLabel();
        EXPECT_EQ(receivedLabel->frame().x(), 13);

        auto pixels = shot(std::string("chat-rows-") + phone.name);
        // The render is at twice the point size, so 750 pixels wide for the 375-point phone.
        EXPECT_EQ(pixels.width, phone.width * 2);
    }
}

// A card's picture is one of the app's own, by name: without a name the failure picture, with a name
// the app lacks none (never the platform's stand-in for a missing picture).
TEST_F(ChatRowsTest, ACardShowsItsNamedPictureOrTheFailurePicture) {
    open(375, 667);
    const struct {
        const char* name;
        std::optional<kit::Value> imageName;
        const char* shown;  // the picture's name, or empty for none
    } cases[] = {
        {"no name", std::nullopt, "imageDownloadFail.png"},
        {"empty name", kit::Value(""), "imageDownloadFail.png"},
        {"the app's picture", kit::Value("customer"), "customer"},
        {"a name the app lacks", kit::Value("no-such-picture"), ""},
    };
    for (const auto& c : cases) {
        auto model = cardModel(false);
        // The picture name goes in the message extension next to msgtype, not inside the card
        // dictionary.
        if (c.imageName) model->message->ext.set("imageName", *c.imageName);
        auto bubble = std::dynamic_pointer_cast<EMChatCustomBubbleView>(addRow(model)->bubbleView());
        ASSERT_TRUE(bubble) << c.name;
        const auto& picture = bubble->cimageView()->image();
        EXPECT_EQ(picture ? picture->name() : "", c.shown) << c.name;
        // isPlaceholder is checked only when there is a picture, since the last case expects the
        // image view to be empty.
        if (picture) {
            EXPECT_FALSE(picture->isPlaceholder()) << c.name;
        }
    }
}

TEST_F(ChatRowsTest, OwnRowsShowTheirDeliveryStateAndTheRetryButtonAsksForAResend) {
    open(320, 480);
    auto model = textModel("在吗", true, kit::ChatDeliveryState::Sending);
    auto cell = addRow(model);
    // Only own rows get an activity view. While Sending, its spinner animates and the retry button
    // stays hidden.
    ASSERT_TRUE(cell->activityView());
    EXPECT_FALSE(cell->activityView()->isHidden());
    EXPECT_TRUE(cell->activtiy()->isAnimating());
    EXPECT_TRUE(cell->retryButton()->isHidden());
    // Left of the bubble, centred on it.
    EXPECT_EQ(cell->activityView()->frame().maxX(), cell->bubbleView()->frame().x() - 5);
    EXPECT_EQ(cell->activityView()->frame().midY(), cell->bubbleView()->frame().midY());

    // The state is the message's own: a layout pass after it changes shows the new one.
    model->message->deliveryState = kit::ChatDeliveryState::Delivered;
    cell->setNeedsLayout();
    kit::Window::layoutForDisplay(*window);
    EXPECT_TRUE(cell->activityView()->isHidden());
    EXPECT_FALSE(cell->activtiy()->isAnimating());

    model->message->deliveryState = kit::ChatDeliveryState::Failed;
    cell->setNeedsLayout();
    kit::Window::layoutForDisplay(*window);
    // On Failed the same activity view stays visible, but the spinner hides and the retry button
    // shows.
    EXPECT_FALSE(cell->activityView()->isHidden());
    EXPECT_TRUE(cell->activtiy()->isHidden());
    EXPECT_FALSE(cell->retryButton()->isHidden());
    shot("chat-row-failed");

    // The retry tap reaches the host as exactly one resend event carrying the cell itself under
    // kShouldResendCell, not its model.
    window->tap(onWindow(*cell->retryButton(), {10, 10}));
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0].name, kResendButtonTapEventName);
    EXPECT_EQ(host->events[0].info.kShouldResendCell, cell);

    // Pending leaves the indicators as they were.
    model->message->deliveryState = kit::ChatDeliveryState::Pending;
    cell->setNeedsLayout();
    kit::Window::layoutForDisplay(*window);
    EXPECT_FALSE(cell->retryButton()->isHidden());
}

TEST_F(ChatRowsTest, AvatarAndPictureTapsGoUpToTheScreen) {
    open(375, 667);
    auto picture = addRow(imageModel({400, 200}, false, twoColourPicture(40, 20)));
    // The first tap lands inside the 125 x 60 picture bubble. The one-second advance keeps the
    // second tap from counting as a double tap.
    window->tap(onWindow(*picture->bubbleView(), {60, 30}));
    kit::RunLoop::main().advance(1);
    window->tap(onWindow(*picture->headImageView(), {20, 20}));
    ASSERT_EQ(host->events.size(), 2u);
    EXPECT_EQ(host->events[0].name, kRouterEventImageBubbleTapEventName);
    EXPECT_EQ(host->events[0].info.message, picture->messageModel());
    EXPECT_EQ(host->events[1].name, kRouterEventChatHeadImageTapEventName);

    // A card does nothing.
    auto card = addRow(cardModel(false));
    // A card bubble takes no tap, so the count stays at the two events from the picture row.
    window->tap(onWindow(*card->bubbleView(), {100, 50}));
    EXPECT_EQ(host->events.size(), 2u);
}
