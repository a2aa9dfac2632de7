/*
 * Opens a full-screen viewer: an overlay on the key window that holds a tagged copy of the
 * picture, closed by the overlay's own tap recognizer. The class keeps no state of its own.
 * hideImage finds the copy by its tag and the frame to return to in a function-local static. Every
 * close therefore returns to the frame recorded by the latest showImage.
 */
#include "ui/ImageBrowser.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

namespace {
constexpr double kDuration = 0.3;
constexpr int kImageTag = 1;

// One frame shared by all viewers: set on open, read on close and by lastFrame.
kit::Rect& oldFrame() {
    static kit::Rect frame;
    return frame;
}
}  // namespace

kit::Rect ImageBrowser::lastFrame() {
    return oldFrame();
}

void ImageBrowser::showImage(kit::ImageView& imageView) {
    auto image = imageView.image();
    kit::Window* window = kit::Window::keyWindow();
    // Without a picture the full-width height has no value: stay closed.
    if (!image || image->size().width <= 0) {
        kit::Log::write("ImageBrowser: no picture to show");
        return;
    }
    if (!window) return;

    const auto device = kit::Device::current();
    const double W = device.width, H = device.height;
    auto overlay = kit::View::make(kit::Rect(0, 0, W, H));
    // A translucent grey; the open animation raises the overlay's own alpha to 1, and the close
    // fades it to 0.
    overlay->setBackgroundColor(kit::Color::white(0.4, 0.4));

    oldFrame() = imageView.convertRect(imageView.bounds(), nullptr);
    auto enlarged = std::make_shared<kit::ImageView>(oldFrame());
    enlarged->setImage(image);
    // The recognizer hands hideImage only the overlay, so the copy is found again by this tag.
    enlarged->setTag(kImageTag);
    overlay->addSubview(enlarged);
    window->addSubview(overlay);

    overlay->addGestureRecognizer(
        kit::TapGestureRecognizer::make([](kit::TapGestureRecognizer& tap) { hideImage(tap); }));

    // Full-width height with the aspect kept: a 300 x 600 picture on a 375 x 667 screen gives 750,
    // so y = (667 - 750) / 2 = -41.5 and the picture runs past both edges.
    const double height = image->size().height * W / image->size().width;
    kit::View::animate(kDuration, [&] {
        enlarged->setFrame(kit::Rect(0, (H - height) / 2, W, height));
        overlay->setAlpha(1);
    });
}

void ImageBrowser::hideImage(kit::TapGestureRecognizer& recognizer) {
    kit::View* overlayView = recognizer.view();
    if (!overlayView) return;
    // The shared pointer, copied into the completion, keeps the overlay alive until it is removed.
    auto overlay = overlayView->shared_from_this();
    auto enlarged = overlay->viewWithTag(kImageTag);
    kit::View::animate(
        kDuration,
        [&] {
            if (enlarged) enlarged->setFrame(oldFrame());
            overlay->setAlpha(0);
        },
        [overlay](bool) { overlay->removeFromSuperview(); });
}
