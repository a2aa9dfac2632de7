/*
 * Enlarges the picture when tapped by laying an overlay over the whole key window. A copy of the
 * picture starts on this view's frame in window coordinates and animates to full width. With a
 * target screen, a snapshot of that screen animates to full screen instead, and then the screen is
 * presented. overlay_ also marks a zoom in progress: clicked ignores taps while it is set, and
 * removeOverlay clears it only if the overlay that finished is still the current one. startFrame_
 * is shared by the opening and closing animations, so the picture returns to exactly where it
 * started.
 */
#include "ui/ClickImage.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/render/Renderer.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Window.h"

namespace {
constexpr double kShadeAlpha = 0.5;
}  // namespace

void ClickImage::canClickIt(bool canClick) {
    // False adds and removes nothing, so a recognizer added by an earlier true call stays.
    if (!canClick) return;
    addGestureRecognizer(kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
        this, [](ClickImage& self, kit::TapGestureRecognizer&) { self.clicked(); })));
    setUserInteractionEnabled(true);
    // Overwrites any duration set with setDuration before this call.
    duration_ = 0.3;
}

void ClickImage::clicked() {
    if (overlay_) return;
    if (clickToViewController_)
        zoomToScreen();
    else
        zoomIn();
}

void ClickImage::zoomIn() {
    kit::Window* window = kit::Window::keyWindow();
    auto picture = image();
    // A zero-width picture would divide by zero in the height below, so nothing opens.
    if (!window || !picture || picture->size().width <= 0) return;
    const auto device = kit::Device::current();
    const double W = device.width, H = device.height;
    // Window coordinates of this view, so the copy starts exactly over it; zoomOut animates back
    // to this frame.
    startFrame_ = convertRect(bounds(), nullptr);
    overlay_ = kit::View::make(kit::Rect(0, 0, W, H));
    overlay_->setBackgroundColor(kit::Color::clear());
    enlarged_ = std::make_shared<kit::ImageView>(startFrame_);
    enlarged_->setImage(picture);
    overlay_->addSubview(enlarged_);
    overlay_->addGestureRecognizer(kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
        this, [](ClickImage& self, kit::TapGestureRecognizer&) { self.zoomOut(); })));
    window->addSubview(overlay_);
    // Hidden so that only the moving copy is seen; zoomOut's completion shows this view again.
    setHidden(true);
    // Keeps the aspect ratio at full width: a 200 x 100 picture on a 320 x 568 screen becomes 320
    // x 160, placed at y = (568 - 160) / 2 = 204.
    const double height = picture->size().height * W / picture->size().width;
    kit::View::animate(duration_, [this, W, H, height] {
        overlay_->setBackgroundColor(kit::Color{0, 0, 0, kShadeAlpha});
        enlarged_->setFrame(kit::Rect(0, (H - height) / 2, W, height));
    });
}

void ClickImage::zoomOut() {
    if (!overlay_) return;
    // The local copies keep the overlay and the copy alive through the animation, and let the
    // completion tell its own overlay from a newer one.
    auto overlay = overlay_;
    auto enlarged = enlarged_;
    kit::View::animate(
        duration_,
        [&] {
            enlarged->setFrame(startFrame_);
            overlay->setBackgroundColor(kit::Color::clear());
        },
        kit::weakBlock<bool>(this, [overlay](ClickImage& self, bool) {
            self.setHidden(false);
            self.removeOverlay(overlay);
        }));
}

void ClickImage::removeOverlay(const std::shared_ptr<kit::View>& overlay) {
    overlay->removeFromSuperview();
    // A newer zoom may have begun meanwhile; its overlay stays.
    if (overlay_ == overlay) {
        overlay_.reset();
        enlarged_.reset();
    }
}

void ClickImage::zoomToScreen() {
    kit::Window* window = kit::Window::keyWindow();
    // The first screen up the chain of views presents the target.
    kit::ViewController* presenter = nullptr;
    // Walks up the superviews until one of them reports a view controller.
    for (const kit::View* view = this; view && !presenter; view = view->superview())
        presenter = view->viewController();
    if (!window || !presenter) return;
    const auto device = kit::Device::current();
    auto& target = *clickToViewController_->view();
    // The target gets the screen size before it is rendered, so the snapshot matches what will be
    // presented.
    target.setFrame(kit::Rect(0, 0, device.width, device.height));
    startFrame_ = convertRect(bounds(), nullptr);
    overlay_ = kit::View::make(kit::Rect(0, 0, device.width, device.height));
    overlay_->setBackgroundColor(kit::Color::clear());
    enlarged_ = std::make_shared<kit::ImageView>(startFrame_);
    enlarged_->setImage(kit::Image::fromBitmap(kit::Renderer::renderToBitmap(target, 1), 1));
    overlay_->addSubview(enlarged_);
    window->addSubview(overlay_);
    // Held weakly: if the presenter is gone when the animation ends, nothing is presented, but the
    // overlay is still hidden.
    presenter_ = presenter->shared_from_this();
    kit::View::animate(
        duration_, [this, device] { enlarged_->setFrame(kit::Rect(0, 0, device.width, device.height)); },
        kit::weakBlock<bool>(this, [](ClickImage& self, bool) {
            if (auto from = self.presenter_.lock())
                from->presentViewController(self.clickToViewController_, false);
            // The overlay stays in the window, hidden, so that dismissClickView can show it again
            // and animate back.
            if (self.overlay_) self.overlay_->setHidden(true);
        }));
}

void ClickImage::dismissClickView() {
    // Needs both an overlay still in place and a target screen; otherwise nothing happens.
    if (!overlay_ || !clickToViewController_) return;
    clickToViewController_->dismissViewController(false);
    // The snapshot shows again and shrinks back to startFrame_; the completion then takes the
    // overlay off the window.
    overlay_->setHidden(false);
    auto overlay = overlay_;
    kit::View::animate(
        duration_, [this] { enlarged_->setFrame(startFrame_); },
        kit::weakBlock<bool>(this, [overlay](ClickImage& self, bool) { self.removeOverlay(overlay); }));
}
