/*
 * Drives the chat rows' long-press edit menu with real touches. A press recognizer on the host
 * finds the message row under the finger, makes it first responder, records it as pressed, and
 * shows the shared menu controller over its bubble with copy and delete items. The tests hold
 * touches for set times by advancing the main run loop between touch began and ended. They then
 * read the menu's buttons, tap them, and check the pasteboard, the deleted list and that no row
 * event reached the host. Because the pasteboard and the menu outlive a test, SetUp and TearDown
 * reset them.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Button.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/MenuController.h"
#include "kit/ui/Pasteboard.h"
#include "src/support/chat/ChatRowsFixture.h"

using namespace chat_test;

namespace {

// The rows with the chat's long press: held half a second on a message row, the row becomes first
// responder and the edit menu shows over its bubble, "复制" and "删除" for a text, "删除" only for
// anything else.
class EditMenuTest : public ChatRowsTest {
protected:
    // The pasteboard and the menu controller are shared objects, so each test starts with the
    // pasteboard's backend set to none and ends with the menu hidden.
    void SetUp() override { kit::Pasteboard::general().setBackend(nullptr); }
    void TearDown() override { kit::MenuController::sharedMenuController().setMenuVisible(false); }

    void openWithLongPress(double width, double height) {
        open(width, height);
        auto press = kit::LongPressGestureRecognizer::make([this](kit::LongPressGestureRecognizer& r) {
            // Only the Began state acts; a long press reaches it once the minimum duration has
            // passed. Later states are ignored, so the menu is built once per hold.
            if (r.state() != kit::GestureRecognizer::State::Began) return;
            kit::Point p = r.locationInView(host.get());
            for (const auto& view : host->subviews()) {
                auto cell = std::dynamic_pointer_cast<EMChatViewCell>(view);
                // Time rows are not EMChatViewCell and fail the cast, and rows without a bubble
                // are skipped, so a hold on either shows no menu.
                if (!cell || !cell->frame().contains(p) || !cell->bubbleView()) continue;
                cell->becomeFirstResponder();
                pressed = cell;
                std::vector<kit::MenuItem> items;
                // Type 1 is a text, the only kind offered a copy item. The items read pressed when
                // tapped, so they act on the row held last.
                if (cell->messageModel()->type == 1)
                    items.push_back(
                        {"复制",
                         [this] { kit::Pasteboard::general().setString(pressed->messageModel()->content); }});
                items.push_back({"删除", [this] { deleted.push_back(pressed->messageModel()); }});
                auto& menu = kit::MenuController::sharedMenuController();
                menu.setMenuItems(std::move(items));
                // The target is the bubble's frame in the content view's coordinates; the test
                // below expects the bar to end above it.
                menu.setTargetRect(cell->bubbleView()->frame(), cell->contentView());
                menu.setMenuVisible(true, true);
            }
        });
        // The tests hold for 0.2 seconds to stay under this half second and for 0.6 to pass it.
        press->setMinimumPressDuration(0.5);
        host->addGestureRecognizer(press);
    }

    void holdOn(kit::Point p, double seconds) {
        // The one-second advance keeps this touch apart from any earlier tap.
        kit::RunLoop::main().advance(1);
        window->sendTouch(kit::TouchPhase::Began, p);
        kit::RunLoop::main().advance(seconds);
        window->sendTouch(kit::TouchPhase::Ended, p);
    }

    std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        // Gives an empty list while no menu view exists yet; only the bar's buttons count, in
        // their order.
        if (auto bar = kit::MenuController::sharedMenuController().menuView())
            for (const auto& view : bar->subviews())
                if (auto button = std::dynamic_pointer_cast<kit::Button>(view))
                    titles.push_back(button->currentTitle());
        return titles;
    }

    void tapMenuItem(const std::string& title) {
        auto bar = kit::MenuController::sharedMenuController().menuView();
        ASSERT_TRUE(bar);
        for (const auto& view : bar->subviews())
            if (auto button = std::dynamic_pointer_cast<kit::Button>(view);
                button && button->currentTitle() == title) {
                // The advance keeps this tap from joining the hold that opened the menu.
                kit::RunLoop::main().advance(1);
                window->tap(onWindow(*button, button->bounds().center()));
                return;
            }
        ADD_FAILURE() << "no menu item " << title;
    }

    std::shared_ptr<EMChatViewCell> pressed;
    std::vector<std::shared_ptr<MessageModel>> deleted;
};

}  // namespace

TEST_F(EditMenuTest, HoldingATextCopiesItWithoutOpeningItsLink) {
    for (auto phone : {kit::Size{375, 667}, kit::Size{320, 480}}) {
        openWithLongPress(phone.width, phone.height);
        addRow(textModel("您好 👋", false));
        auto text = addRow(textModel("官网 https://ovidra.example/help", true));
        auto& menu = kit::MenuController::sharedMenuController();

        // A short tap shows nothing.
        holdOn(onWindow(*text->bubbleView(), {30, 20}), 0.2);
        EXPECT_FALSE(menu.isMenuVisible());

        // Held on the link itself: the menu, not the link.
        auto bubble = text->bubbleView();
        // Thirty points from the bubble's right edge lands on the link, yet the long press wins:
        // no URL event reaches the host.
        holdOn(onWindow(*bubble, {bubble->bounds().width() - 30, 20}), 0.6);
        EXPECT_TRUE(menu.isMenuVisible());
        EXPECT_EQ(menuTitles(), (std::vector<std::string>{"复制", "删除"}));
        EXPECT_TRUE(text->isFirstResponder());
        EXPECT_TRUE(host->events.empty());
        // Over the bubble, on screen.
        kit::Rect bar = menu.menuView()->convertRect(menu.menuView()->bounds(), nullptr);
        kit::Rect target = onWindowRect(*bubble);
        // The bar sits wholly above the bubble and within the phone's width.
        EXPECT_LE(bar.maxY(), target.minY());
        EXPECT_GE(bar.minX(), 0);
        EXPECT_LE(bar.maxX(), phone.width);
        shot("chat-edit-menu-" + std::to_string(static_cast<int>(phone.width)));

        tapMenuItem("复制");
        EXPECT_FALSE(menu.isMenuVisible());
        // Copy puts the message's whole content on the pasteboard, not just the link.
        EXPECT_EQ(kit::Pasteboard::general().string(), "官网 https://ovidra.example/help");
        EXPECT_TRUE(deleted.empty());
        EXPECT_TRUE(host->events.empty());
    }
}

TEST_F(EditMenuTest, APictureOffersOnlyDeleteAndATouchElsewhereClosesTheMenu) {
    openWithLongPress(320, 480);
    auto picture = addRow(imageModel({300, 200}, false, twoColourPicture(30, 20)));
    auto& menu = kit::MenuController::sharedMenuController();

    holdOn(onWindow(*picture->bubbleView(), {40, 40}), 0.6);
    EXPECT_EQ(menuTitles(), std::vector<std::string>{"删除"});
    EXPECT_TRUE(host->events.empty());  // no picture tap either

    // A touch away from the menu only closes it.
    kit::RunLoop::main().advance(1);
    // This point near the bottom of the 320 x 480 window is clear of both the menu and the picture
    // row.
    window->tap({300, 460});
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_TRUE(deleted.empty());

    holdOn(onWindow(*picture->bubbleView(), {40, 40}), 0.6);
    tapMenuItem("删除");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], picture->messageModel());
    // Delete copies nothing, so the pasteboard still holds no string.
    EXPECT_FALSE(kit::Pasteboard::general().string());

    // A menu without items never shows.
    menu.setMenuItems({});
    menu.setMenuVisible(true);
    EXPECT_FALSE(menu.isMenuVisible());
}
