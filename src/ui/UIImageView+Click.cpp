/*
 * Adds tap-to-enlarge to image views through free functions. canClickIt attaches a tap that calls
 * showImage, which covers the key window with a shade holding an enlarged copy of the picture. The
 * shade's own tap calls hideImage to undo it. The tapped view and its on-screen frame are kept in
 * one static record shared by both calls, so only the most recently shown picture's place is
 * remembered.
 */
#include "ui/UIImageView+Click.h"

#include <memory>

#include "kit/foundation/Device.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

namespace {

constexpr double kShowSeconds = 0.5;
constexpr double kHideSeconds = 0.3;
constexpr int kPictureTag = 1;

// The view that was tapped and where it stood, for the way back; one picture is shown at a time.
struct Shown {
    // Held weakly, so the record does not keep a removed view alive; hideImage then just skips
    // showing it again.
    std::weak_ptr<kit::View> tapped;
    kit::Rect frame;
};
Shown& shown() {
    static Shown state;
    return state;
}

}  // namespace

namespace ImageClick {

void canClickIt(kit::ImageView& imageView, bool canClick) {
    if (!canClick) return;
    imageView.addGestureRecognizer(kit::TapGestureRecognizer::make(showImage));
}

void showImage(kit::TapGestureRecognizer& recognizer) {
    auto* tapped = dynamic_cast<kit::ImageView*>(recognizer.view());
    kit::Window* window = kit::Window::keyWindow();
    // Nothing happens unless the recogniser sits on an image view and a key window exists.
    if (!tapped || !window) return;
    auto picture = tapped->image();
    // A zero width would divide by zero in the enlarged height below, so such pictures are not
    // shown.
    if (!picture || picture->size().width <= 0) return;
    const auto device = kit::Device::current();
    const double W = device.width, H = device.height;

    // The tapped view's bounds, converted with no target view, become both the copy's starting
    // frame inside the full-screen shade and the frame hideImage returns it to.
    shown() = {tapped->shared_from_this(), tapped->convertRect(tapped->bounds(), nullptr)};
    auto shade = kit::View::make(kit::Rect(0, 0, W, H));
    shade->setBackgroundColor(kit::Color{0, 0, 0, 0.5});
    shade->setAlpha(0);
    auto enlarged = std::make_shared<kit::ImageView>(shown().frame);
    enlarged->setImage(picture);
    // The tag lets hideImage find the copy from the shade alone.
    enlarged->setTag(kPictureTag);
    shade->addSubview(enlarged);
    shade->addGestureRecognizer(kit::TapGestureRecognizer::make(hideImage));
    window->addSubview(shade);
    tapped->setHidden(true);

    // The height keeps the aspect ratio at full width: a 200 by 100 picture on a 320-point-wide
    // screen becomes 160 tall, centred at y (H − 160) / 2.
    const double height = picture->size().height * W / picture->size().width;
    kit::View::animate(kShowSeconds, [&] {
        shade->setAlpha(1);
        enlarged->setFrame(kit::Rect(0, (H - height) / 2, W, height));
    });
}

void hideImage(kit::TapGestureRecognizer& recognizer) {
    kit::View* shadeView = recognizer.view();
    if (!shadeView) return;
    auto shade = shadeView->shared_from_this();
    auto enlarged = shade->viewWithTag(kPictureTag);
    kit::View::animate(
        kHideSeconds,
        [&] {
            if (enlarged) enlarged->setFrame(shown().frame);
            shade->setAlpha(0);
        },
        [shade](bool) {
            // Only once the animation ends is the original shown again and the shade removed; the
            // closure holds the shade, so it lives until then.
            if (auto tapped = shown().tapped.lock()) tapped->setHidden(false);
            shade->removeFromSuperview();
        });
}

}  // namespace ImageClick
