#pragma once

// Message rows on a phone-sized window, as the chat's table shows them: each row a cell the width
// of the screen, stacked from the top. The host takes the rows' events the way the chat screen does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/render/Renderer.h"
#include "kit/services/chat/ChatMessage.h"
#include "kit/ui/Window.h"
#include "support/MessageModel.h"
#include "support/PaintedBitmap.h"
#include "support/ScreenShot.h"
#include "support/chat/EMChatTimeCell.h"
#include "support/chat/EMChatViewCell.h"
#include "support/chat/Router.h"

namespace chat_test {

struct Event {
    std::string name;
    RouterUserInfo info;
};

class EventHost : public kit::View, public RouterEventHandler {
public:
    void routerEventWithName(const std::string& eventName, const RouterUserInfo& userInfo) override {
        events.push_back({eventName, userInfo});
    }
    std::vector<Event> events;
};

inline std::shared_ptr<MessageModel> textModel(
    const std::string& text, bool own, kit::ChatDeliveryState state = kit::ChatDeliveryState::Delivered) {
    auto model = std::make_shared<MessageModel>();
    model->message = std::make_shared<kit::ChatMessage>();
    model->message->deliveryState = state;
    model->type = 1;
    model->isSender = own;
    model->content = text;
    return model;
}

inline std::shared_ptr<MessageModel> imageModel(kit::Size size, bool own,
                                                std::shared_ptr<kit::Image> picture) {
    auto model = textModel("", own);
    model->type = 2;
    model->size = size;
    (own ? model->image : model->thumbnailImage) = std::move(picture);
    return model;
}

// A picture in two colours, left and right half, so a test sees which part survived the balloon.
inline std::shared_ptr<kit::Image> twoColourPicture(int width, int height) {
    return kit::Image::fromBitmap(testsupport::paintedBitmap(width, height, [&](int x, int, std::uint8_t* p) {
        const bool left = x < width / 2;
        p[0] = left ? 30 : 240;
        p[1] = left ? 120 : 180;
        p[2] = left ? 220 : 40;
        p[3] = 255;
    }));
}

class ChatRowsTest : public ::testing::Test {
protected:
    void open(double width, double height) {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, width, height));
        window->makeKeyAndVisible();
        host = std::make_shared<EventHost>();
        host->setFrame({0, 0, width, height});
        host->setBackgroundColor(kit::Color::rgb(235, 235, 235));
        window->addSubview(host);
        bottom = 0;
    }

    // A message row as the chat makes it: identifier, new cell, avatar, model, row height.
    std::shared_ptr<EMChatViewCell> addRow(const std::shared_ptr<MessageModel>& model) {
        auto cell = std::make_shared<EMChatViewCell>(
            model, EMChatViewBaseCell::cellIdentifierForMessageModel(*model));
        cell->setBackgroundColor(kit::Color::clear());
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
        cell->setShowsSeparator(false);  // the chat's table draws none
        cell->headImageView()->setImage(kit::Image::named(model->isSender ? "people" : "customer"));
        cell->setMessageModel(model);
        double rowHeight =
            EMChatViewCell::tableView(table, {0, static_cast<int>(host->subviews().size())}, *model);
        cell->setFrame({0, bottom, host->frame().width(), rowHeight});
        host->addSubview(cell);
        bottom += rowHeight;
        kit::Window::layoutForDisplay(*window);
        return cell;
    }

    std::shared_ptr<EMChatTimeCell> addTimeRow(const std::string& text) {
        auto cell = std::make_shared<EMChatTimeCell>(kit::TableViewCellStyle::Default, "MessageCellTime");
        cell->textLabel()->setText(text);
        cell->setShowsSeparator(false);
        cell->setFrame({0, bottom, host->frame().width(), 40});
        host->addSubview(cell);
        bottom += 40;
        kit::Window::layoutForDisplay(*window);
        return cell;
    }

    // Renders the window for a person to look at ($OVIDRA_KEEP_SHOTS) and returns the pixels.
    kit::Bitmap shot(const std::string& name) {
        kit::Window::layoutForDisplay(*window);
        testsupport::keepForLooking(*window, name);
        return kit::Renderer::renderToBitmap(*window);
    }

    // Where a point of `view` is on the window.
    static kit::Point onWindow(const kit::View& view, kit::Point p) { return view.convertPoint(p, nullptr); }
    static kit::Rect onWindowRect(const kit::View& view) { return view.convertRect(view.bounds(), nullptr); }

    kit::TableView table;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<EventHost> host;
    double bottom = 0;
};

}  // namespace chat_test
