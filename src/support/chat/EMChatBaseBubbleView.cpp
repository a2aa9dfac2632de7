#include "support/chat/EMChatBaseBubbleView.h"

#include "support/chat/Router.h"

void EMChatBaseBubbleView::initWithFrame(kit::Rect frame) {
    setFrame(frame);
    backImageView_ = std::make_shared<kit::ImageView>();
    backImageView_->setUserInteractionEnabled(true);
    backImageView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    backImageView_->setClipsToBounds(true);
    addSubview(backImageView_);
    // The recogniser lives inside this view, so it never outlives `this`.
    addGestureRecognizer(kit::TapGestureRecognizer::make(
        [this](kit::TapGestureRecognizer& recognizer) { bubbleViewPressed(recognizer); }));
    setBackgroundColor(kit::Color::clear());
}

void EMChatBaseBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    model_ = std::move(model);
    if (!backImageView_ || !model_) return;
    auto balloon = model_->isSender ? kit::Image::named(kSenderBalloon)->stretchableImage(5, 35)
                                    : kit::Image::named(kReceiverBalloon)->stretchableImage(35, 35);
    backImageView_->setImage(balloon);
}

void EMChatBaseBubbleView::bubbleViewPressed(kit::TapGestureRecognizer&) {
    routerEventWithName(*this, kRouterEventChatCellBubbleTapEventName, {.message = model_});
}

double EMChatBaseBubbleView::heightForBubbleWithObject(const MessageModel&) {
    return 30;
}
