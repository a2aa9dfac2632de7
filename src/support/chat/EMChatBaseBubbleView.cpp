/*
 * Implements the progress bar and the balloon base that every message bubble builds on.
 * `initWithFrame` adds a stretchable balloon image view and a tap recogniser whose action is the
 * virtual `bubbleViewPressed`. `setModel` stores the message and picks the balloon picture for the
 * sender's or the receiver's side. A tap sends a router event carrying the model. The bar clamps
 * its share and redraws as a grey track with a blue fill.
 */
#include "support/chat/EMChatBaseBubbleView.h"

#include "kit/ui/GraphicsContext.h"
#include "support/chat/Router.h"

#include <algorithm>

void EMChatProgressView::setProgress(double progress, bool animated) {
    (void)animated;  // a drawn fill has nothing to move between: the bar shows the new share at once
    // Clamping keeps the fill inside the bar; for example, 1.4 becomes 1 and -0.2 becomes 0.
    progress_ = std::clamp(progress, 0.0, 1.0);
    // `draw` reads `progress_`, so the view must be marked for redrawing before a new value shows.
    setNeedsDisplay();
}

void EMChatProgressView::draw(kit::GraphicsContext& context, const kit::Rect&) {
    const kit::Rect all = bounds();
    context.setFillColor(kit::Color::rgb(220, 220, 220));
    context.fillRect(all);
    context.setFillColor(kit::Color::rgb(0, 122, 255));
    // The fill width is the bar's width times the share; a 200-point bar at 0.25 fills 50 points
    // from the left.
    context.fillRect({all.x(), all.y(), all.width() * progress_, all.height()});
}

void EMChatBaseBubbleView::progress(double progress) {
    // Does nothing when no bar has been given.
    if (progressView_) progressView_->setProgress(progress, true);
}

void EMChatBaseBubbleView::initWithFrame(kit::Rect frame) {
    setFrame(frame);
    backImageView_ = std::make_shared<kit::ImageView>();
    backImageView_->setUserInteractionEnabled(true);
    // Lets the balloon stretch with the bubble whenever the bubble is resized.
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
    // The model is stored even when the balloon is skipped: either the model is null or a subclass
    // has dropped `backImageView_`, as the picture bubble does.
    if (!backImageView_ || !model_) return;
    // The sender's and the receiver's pictures are stretched with different arguments.
    auto balloon = model_->isSender ? kit::Image::named(kSenderBalloon)->stretchableImage(5, 35)
                                    : kit::Image::named(kReceiverBalloon)->stretchableImage(35, 35);
    backImageView_->setImage(balloon);
}

void EMChatBaseBubbleView::bubbleViewPressed(kit::TapGestureRecognizer&) {
    // Passes the model with the event so a handler further up the chain can tell which message was
    // tapped.
    routerEventWithName(*this, kRouterEventChatCellBubbleTapEventName, {.message = model_});
}

double EMChatBaseBubbleView::heightForBubbleWithObject(const MessageModel&) {
    // The base bubble is a fixed 30 points high whatever the message.
    return 30;
}
