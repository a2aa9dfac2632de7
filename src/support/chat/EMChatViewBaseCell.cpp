/*
 * Builds the parts every message row shares: a tappable avatar and a small name label under it.
 * The avatar's x comes from the model's isSender flag, once in setupSubviewsForMessageModel and
 * again on every layout, and the name label follows it. setMessageModel stores the model, shows or
 * hides the name and asks for layout. Avatar taps travel up the responder chain as a head-image
 * event. Static helpers give a reuse identifier per side and message type, and a fixed row height.
 */
#include "support/chat/EMChatViewBaseCell.h"

#include "support/chat/Router.h"

EMChatViewBaseCell::EMChatViewBaseCell(const std::shared_ptr<MessageModel>& model,
                                       const std::string& reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::Default, reuseIdentifier) {
    (void)model;
    headImageView_ =
        std::make_shared<kit::ImageView>(kit::Rect(5, kHeadImageTop, kHeadImageSize, kHeadImageSize));
    // The recogniser lives inside the avatar, which this cell owns.
    headImageView_->addGestureRecognizer(kit::TapGestureRecognizer::make(
        [this](kit::TapGestureRecognizer& recognizer) { headImagePressed(recognizer); }));
    // Enabled so the avatar's recogniser can receive taps.
    headImageView_->setUserInteractionEnabled(true);
    headImageView_->setBackgroundColor(kit::Color::clear());
    contentView()->addSubview(headImageView_);

    nameLabel_ = std::make_shared<kit::Label>();
    nameLabel_->setBackgroundColor(kit::Color::clear());
    nameLabel_->setTextColor(kit::Color::gray());
    nameLabel_->setTextAlignment(kit::TextAlignment::Center);
    nameLabel_->setFont(kit::Font::systemFont(12));
    contentView()->addSubview(nameLabel_);
}

void EMChatViewBaseCell::setupSubviewsForMessageModel(const MessageModel& model) {
    // Own messages sit 5 points from the right edge. Others start at 0 here, and layoutSubviews
    // later moves them to 5.
    double x = model.isSender ? bounds().width() - kHeadImageSize - 5 : 0;
    headImageView_->setFrame({x, kHeadImageTop, kHeadImageSize, kHeadImageSize});
}

void EMChatViewBaseCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    kit::Rect head = headImageView_->frame();
    bool own = messageModel_ && messageModel_->isSender;
    head.origin.x = own ? bounds().width() - head.width() - 5 : 5;
    headImageView_->setFrame(head);
    // The name label takes the avatar's width and sits 20 points tall directly below it.
    nameLabel_->setFrame({head.x(), head.maxY(), head.width(), 20});
}

void EMChatViewBaseCell::setMessageModel(std::shared_ptr<MessageModel> model) {
    messageModel_ = std::move(model);
    // Shown only in group chats; a null model hides it.
    nameLabel_->setHidden(!(messageModel_ && messageModel_->isChatGroup));
    setNeedsLayout();
}

void EMChatViewBaseCell::headImagePressed(kit::TapGestureRecognizer&) {
    // Carries the current model, which is null if none was set.
    routerEventWithName(*this, kRouterEventChatHeadImageTapEventName, {.message = messageModel_});
}

std::string EMChatViewBaseCell::cellIdentifierForMessageModel(const MessageModel& model) {
    std::string identifier = "MessageCell";
    identifier += model.isSender ? "Sender" : "Receiver";
    switch (model.type) {
        case 1: {
            // Type 1 is split into custom and plain text by whether the message's ext holds a
            // msgtype entry. This is the same test EMChatViewCell uses to choose the bubble.
            bool custom = model.message && model.message->ext["msgtype"].isPresent();
            identifier += custom ? "Custom" : "Text";
            break;
        }
        case 2:
            identifier += "Image";
            break;
        case 3:
            identifier += "Video";
            break;
        case 4:
            identifier += "Location";
            break;
        case 5:
            identifier += "Audio";
            break;
        // Unknown types get no suffix. Example: "MessageCellReceiver", so they all share one reuse
        // pool.
        default:
            break;
    }
    return identifier;
}

double EMChatViewBaseCell::tableView(kit::TableView&, const kit::IndexPath&, const MessageModel&) {
    // A fixed height, whatever the model; EMChatViewCell computes its own.
    return 48;
}
