/*
 * Builds the full message row on top of the base cell. The constructor rounds the avatar and, for
 * the user's own messages, adds a status container holding a retry button and a spinner. It then
 * adds the bubble picked by message type. setMessageModel hands the model to the bubble and sizes
 * it. layoutSubviews places the bubble beside the avatar and, for own messages, shows the state
 * read from the model and puts the status box left of the bubble. Static helpers pick the bubble
 * and compute row heights from a model alone. Retry taps go up the responder chain carrying this
 * cell.
 */
#include "support/chat/EMChatViewCell.h"

#include <algorithm>
#include <cmath>

#include "support/chat/EMChatCustomBubbleView.h"
#include "support/chat/EMChatImageBubbleView.h"
#include "support/chat/EMChatTextBubbleView.h"
#include "support/chat/Router.h"

namespace {

constexpr double kActivitySize = 20;
constexpr double kBubbleGap = 5;
constexpr double kReceivedBubbleX = 50;

bool isCustom(const MessageModel& model) {
    // A text message whose ext has a msgtype key is drawn as a custom bubble.
    return model.message && model.message->ext["msgtype"].isPresent();
}

}  // namespace

EMChatViewCell::EMChatViewCell(const std::shared_ptr<MessageModel>& model, const std::string& reuseIdentifier)
    : EMChatViewBaseCell(model, reuseIdentifier) {
    // Without a model no bubble or status views are made, and layoutSubviews then returns early
    // for lack of a bubble.
    if (model) setupSubviewsForMessageModel(*model);
    headImageView_->setClipsToBounds(true);
    // Half the side turns the 40-point avatar into a circle.
    headImageView_->setCornerRadius(kHeadImageSize / 2);
}

void EMChatViewCell::setupSubviewsForMessageModel(const MessageModel& model) {
    EMChatViewBaseCell::setupSubviewsForMessageModel(model);
    // Only own messages get status views. For others activityView_, retryButton_ and activtiy_
    // stay null, which is why layout checks activityView_ first.
    if (model.isSender) {
        activityView_ = std::make_shared<kit::View>(kit::Rect(0, 0, kActivitySize, kActivitySize));
        activityView_->setHidden(true);
        contentView()->addSubview(activityView_);

        retryButton_ = kit::Button::make(kit::ButtonType::System);
        retryButton_->setFrame({0, 0, kActivitySize, kActivitySize});
        retryButton_->setBackgroundImage(kit::Image::named(kRetryImage));
        // The button lives inside this cell, so `this` outlives its action.
        retryButton_->addAction(kit::ControlEvent::TouchUpInside, [this] { retryButtonPressed(); });
        activityView_->addSubview(retryButton_);

        activtiy_ = std::make_shared<kit::ActivityIndicator>(kit::ActivityIndicatorStyle::Gray);
        activtiy_->setBackgroundColor(kit::Color::clear());
        activityView_->addSubview(activtiy_);
    }
    // Types other than text and picture get no bubble, so the row holds only the avatar and name.
    bubbleView_ = bubbleViewForMessageModel(model);
    if (bubbleView_) contentView()->addSubview(bubbleView_);
}

std::shared_ptr<EMChatBaseBubbleView> EMChatViewCell::bubbleViewForMessageModel(const MessageModel& model) {
    switch (model.type) {
        case 1:
            if (isCustom(model)) return EMChatBaseBubbleView::make<EMChatCustomBubbleView>();
            return EMChatBaseBubbleView::make<EMChatTextBubbleView>();
        case 2:
            return EMChatBaseBubbleView::make<EMChatImageBubbleView>();
        default:
            return nullptr;
    }
}

double EMChatViewCell::bubbleViewHeightForMessageModel(const MessageModel& model) {
    switch (model.type) {
        case 1:
            if (isCustom(model)) return EMChatCustomBubbleView::heightForBubbleWithObject(model);
            return EMChatTextBubbleView::heightForBubbleWithObject(model);
        case 2:
            return EMChatImageBubbleView::heightForBubbleWithObject(model);
        default:
            // Types without a bubble still reserve 40 points.
            return 40;
    }
}

double EMChatViewCell::tableView(kit::TableView&, const kit::IndexPath&, const MessageModel& model) {
    // For others' group messages, 70 covers the avatar (8 down, 40 tall) plus the 20-point name
    // below it, which reaches 68.
    double minimum = model.isChatGroup && !model.isSender ? 70 : 50;
    // Example: a 33-point text bubble from another group member gives max(33, 70) + 8 = 78. The
    // fraction is dropped before the comparison.
    return std::max(std::trunc(bubbleViewHeightForMessageModel(model)), minimum) + 8;
}

void EMChatViewCell::setMessageModel(std::shared_ptr<MessageModel> model) {
    EMChatViewBaseCell::setMessageModel(std::move(model));
    if (!messageModel_) return;
    if (messageModel_->isChatGroup) {
        nameLabel_->setText(kGroupMemberName);
        // The name is the fixed kGroupMemberName and shows only under others' messages. The base
        // call has already hidden it outside groups.
        nameLabel_->setHidden(messageModel_->isSender);
    }
    if (bubbleView_) {
        bubbleView_->setModel(messageModel_);
        // Sizing happens here so that layoutSubviews has a width to place against the avatar.
        bubbleView_->sizeToFit();
    }
}

void EMChatViewCell::layoutSubviews() {
    EMChatViewBaseCell::layoutSubviews();
    if (!bubbleView_ || !messageModel_) return;
    kit::Rect head = headImageView_->frame();
    kit::Rect bubble = bubbleView_->frame();
    if (!messageModel_->isSender) {
        // Others' bubbles start at x 50, 5 points right of the avatar (5 + 40), level with its
        // top.
        bubbleView_->setFrame({kReceivedBubbleX, head.y(), bubble.width(), bubble.height()});
        return;
    }
    if (activityView_) {
        // The state is read from the message at every layout, so a redrawn row shows the current one.
        switch (messageModel_->status()) {
            case 3:  // failed
                activityView_->setHidden(false);
                activtiy_->stopAnimating();
                activtiy_->setHidden(true);
                retryButton_->setHidden(false);
                break;
            // Hides the whole container; the retry button's own hidden flag is left as it was.
            case 2:  // delivered
                activtiy_->stopAnimating();
                activityView_->setHidden(true);
                break;
            case 1:  // sending
                // Hides the retry button so only the spinner shows in the container.
                activityView_->setHidden(false);
                retryButton_->setHidden(true);
                activtiy_->setHidden(false);
                activtiy_->startAnimating();
                break;
            default:  // pending: as it was
                break;
        }
    }
    // The bubble ends 5 points left of the avatar, with tops aligned. Example: a cell 320 wide
    // puts the avatar at 275, so a 124-wide bubble goes to x 146.
    bubble.origin = {head.x() - bubble.width() - kBubbleGap, head.y()};
    bubbleView_->setFrame(bubble);
    if (activityView_) {
        kit::Rect activity = activityView_->frame();
        // Centred on the bubble vertically and 5 points to its left. Example: a bubble at 146 puts
        // the 20-point box at x 121.
        activity.origin = {bubble.x() - activity.width() - kBubbleGap, bubble.midY() - activity.height() / 2};
        activityView_->setFrame(activity);
    }
}

void EMChatViewCell::retryButtonPressed() {
    // shared_from_this needs the cell to be owned by a shared_ptr. The event carries the cell so
    // the handler can resend its message.
    routerEventWithName(*this, kResendButtonTapEventName,
                        {.kShouldResendCell = std::static_pointer_cast<EMChatViewCell>(shared_from_this())});
}
