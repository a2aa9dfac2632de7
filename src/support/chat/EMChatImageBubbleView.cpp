/*
 * Shows a message's picture cut to the shape of a speech balloon. `initWithFrame` drops the base's
 * balloon view and adds a picture view in its place. `setModel` picks the picture, renders the
 * side's balloon at that picture's size and masks the picture with it. The bubble's size scales
 * the picture's longer side to `kMaxSide`, with 5 extra points of width that `layoutSubviews`
 * leaves empty on one side.
 */
#include "support/chat/EMChatImageBubbleView.h"

#include "support/chat/Router.h"
#include "support/chat/UIImage+Utils.h"

void EMChatImageBubbleView::initWithFrame(kit::Rect frame) {
    EMChatBaseBubbleView::initWithFrame(frame);
    // The balloon is the picture's own shape here: the background view stays, empty.
    backImageView_.reset();
    imageView_ = std::make_shared<kit::ImageView>();
    addSubview(imageView_);
}

void EMChatImageBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    EMChatBaseBubbleView::setModel(std::move(model));
    if (!model_) return;
    // The sender sees the full image and the receiver the thumbnail. If that is missing, the full
    // image is used, and failing that the failure picture.
    auto picture = model_->isSender ? model_->image : model_->thumbnailImage;
    if (!picture) picture = model_->image;
    if (!picture) picture = kit::Image::named(kImageDownloadFail);
    auto balloon =
        kit::Image::named(model_->isSender ? kSenderBalloon : kReceiverBalloon)->stretchableImage(10, 30);
    // If rendering or masking yields nothing, the unmasked picture is shown instead.
    auto shape = UIImageUtils::renderAtSize(*balloon, picture->size());
    auto masked = shape ? UIImageUtils::maskWithImage(*picture, *shape) : nullptr;
    imageView_->setImage(masked ? masked : picture);
    setNeedsLayout();
}

kit::Size EMChatImageBubbleView::sizeThatFits(kit::Size) const {
    kit::Size size = model_ ? model_->size : kit::Size{};
    // A zero or missing dimension is treated as a square of `kMaxSide`.
    if (size.width == 0 || size.height == 0) size = {kMaxSide, kMaxSide};
    // A landscape picture gets width `kMaxSide` + 5 and a scaled height; for example, 400×200
    // gives height `kMaxSide` / 2. Otherwise the height is `kMaxSide` and the width is scaled,
    // plus 5.
    if (size.width > size.height) return {kMaxSide + 5, size.height * kMaxSide / size.width};
    return {size.width * kMaxSide / size.height + 5, kMaxSide};
}

double EMChatImageBubbleView::heightForBubbleWithObject(const MessageModel& model) {
    const kit::Size& size = model.size;
    // Gives the same heights as `sizeThatFits`: a scaled height for a landscape picture, and
    // `kMaxSide` otherwise, including when a dimension is zero.
    if (size.width != 0 && size.height != 0 && size.width > size.height)
        return size.height * kMaxSide / size.width;
    return kMaxSide;
}

void EMChatImageBubbleView::layoutSubviews() {
    kit::Rect b = bounds();
    bool own = model_ && model_->isSender;
    // The picture is 5 points narrower than the bubble: the sender's starts at x 0, leaving the
    // gap on the right, and the receiver's at x 5, leaving it on the left.
    imageView_->setFrame({own ? 0.0 : 5.0, 0, b.width() - 5, b.height()});
}

void EMChatImageBubbleView::bubbleViewPressed(kit::TapGestureRecognizer&) {
    // Uses the image bubble's own event name, so handlers can tell a picture tap from a plain
    // bubble tap.
    routerEventWithName(*this, kRouterEventImageBubbleTapEventName, {.message = model_});
}
