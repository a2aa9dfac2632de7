/*
 * Keeps one app-wide HUD as shared state and shows it as an overlay view over a chosen view or the
 * key window. Every show goes through present, which records mode, text, owner and placement,
 * bumps a generation counter and rebuilds the overlay from scratch; dismiss clears that state and
 * removes the overlay. A timed dismissal captures the generation when it is scheduled and acts
 * only if no show or dismiss has happened since. Owner tokens let dismiss(owner) leave another
 * caller's HUD alone.
 */
#include "kit/ui/ProgressHUD.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr double kIconSize = 37;

const Font& hudFont() {
    static const Font font = Font::boldSystemFont(16);
    return font;
}

struct HudState {
    bool visible = false;
    std::string text;
    HUDMode mode = HUDMode::Indeterminate;
    double progress = 0;
    ProgressHUD::Owner owner = nullptr;
    HUDPlacement placement;
    std::uint64_t generation = 0;  // which show a delayed dismissal belongs to
    std::shared_ptr<Timer> timer;
    std::shared_ptr<View> overlay;
};

HudState& state() {
    static HudState& s = *new HudState;  // never destroyed: it holds a view and a timer
    return s;
}

// The HUD over the whole window. While work is in progress (spinner, progress) it keeps touches
// from the screen beneath; the short notices (text, tick, cross) let them through.
class HUDOverlayView : public View {
public:
    HUDOverlayView(Rect frame, std::string text, HUDMode mode, double progress, double yOffset, double margin)
        : View(frame), text_(std::move(text)), mode_(mode), progress_(progress), yOffset_(yOffset), margin_(margin) {}

    std::string className() const override { return "ProgressHUD"; }
    std::string visibleText() const override { return text_; }

    View* hitTest(Point p) override {
        bool blocks = mode_ == HUDMode::Indeterminate || mode_ == HUDMode::Progress;
        // pointInside covers the whole overlay, not just the box, so a blocking HUD stops touches
        // anywhere over its host.
        return blocks && pointInside(p) && !isHidden() ? this : nullptr;
    }

    Rect boxRect() const {
        // Text wraps at the overlay width less 80 points and both margins, but never narrower than
        // 60.
        double maxText = std::max(60.0, bounds().width() - 80 - 2 * margin_);
        Size textSize = text_.empty() ? Size{} : hudFont().sizeOfText(text_, maxText);
        bool icon = mode_ != HUDMode::Text;
        double w = std::max(textSize.width, icon ? kIconSize : 0.0) + 2 * margin_;
        double h = textSize.height + (icon ? kIconSize : 0) + (icon && !text_.empty() ? 8 : 0) + 2 * margin_;
        // Example: margin 20 and text measuring 60×20 with a spinner give w = max(60, 37) + 40 =
        // 100 and h = 20 + 37 + 8 + 40 = 105, so the box becomes 105 square. Text mode alone gives
        // 100×60.
        if (icon) w = std::max(w, h);  // a square box when there is an icon
        // Centred in the overlay, then shifted down by the placement's yOffset.
        return {(bounds().width() - w) / 2, (bounds().height() - h) / 2 + yOffset_, w, h};
    }

    void draw(GraphicsContext& context, const Rect&) override {
        Rect box = boxRect();
        context.setFillColor(Color::black().withAlpha(0.8));
        context.fillRoundedRect(box, 10);
        // Content stacks from the top margin: the icon, an 8-point gap, then the text in the rest
        // of the box.
        double y = box.y() + margin_;
        if (mode_ != HUDMode::Text) {
            Rect icon(box.midX() - kIconSize / 2, y, kIconSize, kIconSize);
            drawIcon(context, icon);
            y += kIconSize + 8;
        }
        if (!text_.empty()) {
            Rect line(box.x() + margin_, y, box.width() - 2 * margin_, box.maxY() - margin_ - y);
            context.drawText(text_, line, hudFont(), Color::whiteColor(), TextAlignment::Center);
        }
    }

private:
    void drawIcon(GraphicsContext& context, const Rect& r) {
        context.setStrokeColor(Color::whiteColor());
        context.setLineWidth(3);
        context.setLineCap(LineCap::Round);
        Point c = r.center();
        double radius = r.width() / 2;
        switch (mode_) {
            case HUDMode::Indeterminate:
                // Twelve spokes 30° apart, each running from half the radius to the rim,
                // brightening from 25% to full alpha around the circle.
                for (int i = 0; i < 12; ++i) {
                    double a = i * M_PI / 6;
                    context.setStrokeColor(Color::whiteColor().withAlpha(0.25 + 0.75 * i / 11));
                    context.strokeLine({c.x + std::cos(a) * radius * 0.5, c.y + std::sin(a) * radius * 0.5},
                                       {c.x + std::cos(a) * radius, c.y + std::sin(a) * radius});
                }
                break;
            case HUDMode::Progress: {
                context.setLineWidth(2);
                context.strokeEllipse(r.insetBy(1, 1));
                context.setFillColor(Color::whiteColor());
                double p = std::clamp(progress_, 0.0, 1.0);
                context.beginPath();
                context.moveTo(c);
                const int steps = 48;
                // A filled wedge starts at the top, adding one vertex per 1/48 turn up to the
                // progress. A value of 0.5 gives vertices 0 to 24, half a disc; at 0 only the top
                // point is added, so no area fills.
                for (int i = 0; i <= steps * p; ++i) {
                    double a = -M_PI / 2 + 2 * M_PI * (static_cast<double>(i) / steps);
                    context.lineTo({c.x + std::cos(a) * (radius - 4), c.y + std::sin(a) * (radius - 4)});
                }
                context.closePath();
                context.fillPath();
                break;
            }
            case HUDMode::Success:
                context.beginPath();
                context.moveTo({r.x() + 6, c.y});
                context.lineTo({c.x - 3, r.maxY() - 8});
                context.lineTo({r.maxX() - 5, r.y() + 7});
                context.strokePath();
                break;
            case HUDMode::Error:
                context.strokeLine({r.x() + 8, r.y() + 8}, {r.maxX() - 8, r.maxY() - 8});
                context.strokeLine({r.maxX() - 8, r.y() + 8}, {r.x() + 8, r.maxY() - 8});
                break;
            case HUDMode::Text:
                break;
        }
    }

    std::string text_;
    HUDMode mode_;
    double progress_;
    double yOffset_;
    double margin_;
};

void removeOverlay() {
    auto& s = state();
    if (s.overlay) s.overlay->removeFromSuperview();
    s.overlay.reset();
}

// Puts the HUD over the view it was asked for, or in the key window beneath any alert (an alert
// stays the topmost thing).
void placeOverlay() {
    auto& s = state();
    // Removing first keeps at most one overlay in the tree, however often a show repeats.
    removeOverlay();
    auto makeOverlay = [&s](const Rect& bounds) {
        auto overlay = std::make_shared<HUDOverlayView>(bounds, s.text, s.mode, s.progress, s.placement.yOffset,
                                                        s.placement.margin);
        // The flexible size keeps the overlay covering its host when the host resizes.
        overlay->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        return overlay;
    };
    // A placement view that has since been freed falls through to the key window.
    if (auto view = s.placement.inView.lock()) {
        auto overlay = makeOverlay(view->bounds());
        view->addSubview(overlay);
        s.overlay = overlay;
        return;
    }
    Window* window = Window::keyWindow();
    // With no key window the state still says visible, but there is no overlay, so overlayView
    // gives null and boxFrame an empty rect.
    if (!window) return;
    auto overlay = makeOverlay(window->bounds());
    const View* firstAlert = nullptr;
    // Only the window's direct subviews are searched, by class name. The overlay goes under the
    // first alert in subview order.
    for (auto& v : window->subviews()) {
        if (v->className() == "AlertView") {
            firstAlert = v.get();
            break;
        }
    }
    if (firstAlert) {
        window->insertSubviewBelow(overlay, firstAlert);
    } else {
        window->addSubview(overlay);
    }
    s.overlay = overlay;
}

void present(HUDMode mode, const std::string& text, double progress, ProgressHUD::Owner owner,
             const HUDPlacement& where = {}) {
    auto& s = state();
    s.visible = true;
    // A show without a placement resets it to the defaults: key window, no offset, margin 20.
    s.placement = where;
    s.mode = mode;
    s.text = text;
    s.progress = progress;
    s.owner = owner;
    // The new generation turns any pending dismissAfter from an earlier show into a no-op.
    s.generation++;
    s.timer.reset();
    placeOverlay();
}

}  // namespace

void ProgressHUD::show(const std::string& text, Owner owner) {
    present(HUDMode::Indeterminate, text, 0, owner);
}

void ProgressHUD::show(HUDMode mode, const std::string& text, Owner owner) {
    present(mode, text, 0, owner);
}

void ProgressHUD::show(HUDMode mode, const std::string& text, const HUDPlacement& where, Owner owner) {
    present(mode, text, 0, owner, where);
}

void ProgressHUD::showProgress(double progress, const std::string& text, Owner owner) {
    present(HUDMode::Progress, text, progress, owner);
}

void ProgressHUD::showFor(const std::string& text, double seconds, HUDMode mode, Owner owner) {
    present(mode, text, 0, owner);
    // Scheduled after present, so the timer captures this show's generation.
    dismissAfter(seconds);
}

void ProgressHUD::showFor(const std::string& text, double seconds, const HUDPlacement& where, HUDMode mode,
                          Owner owner) {
    present(mode, text, 0, owner, where);
    dismissAfter(seconds);
}

void ProgressHUD::showSuccess(const std::string& text, double seconds, Owner owner) {
    showFor(text, seconds, HUDMode::Success, owner);
}

void ProgressHUD::showError(const std::string& text, double seconds, Owner owner) {
    showFor(text, seconds, HUDMode::Error, owner);
}

void ProgressHUD::dismiss() {
    auto& s = state();
    // Mode and progress are left as they were; only reset clears them.
    s.visible = false;
    s.text.clear();
    s.owner = nullptr;
    s.placement = {};
    // Bumped as in present, so a pending timed dismissal finds a different generation and does
    // nothing.
    s.generation++;
    s.timer.reset();
    removeOverlay();
}

void ProgressHUD::dismiss(Owner owner) {
    auto& s = state();
    // A null owner matches a HUD shown without one.
    if (s.visible && s.owner == owner) dismiss();
}

void ProgressHUD::dismissAfter(double seconds) {
    auto& s = state();
    // With nothing on show, nothing is scheduled; negative seconds run as 0.
    if (!s.visible) return;
    auto generation = s.generation;
    s.timer = Timer::once(std::max(0.0, seconds), [generation] {
        if (state().generation == generation) dismiss();
    });
}

bool ProgressHUD::isVisible() {
    return state().visible;
}
std::string ProgressHUD::currentText() {
    // Text and owner read as empty while hidden, but mode and progress still report the last show.
    return state().visible ? state().text : std::string();
}
HUDMode ProgressHUD::currentMode() {
    return state().mode;
}
double ProgressHUD::currentProgress() {
    return state().progress;
}
ProgressHUD::Owner ProgressHUD::currentOwner() {
    return state().visible ? state().owner : nullptr;
}
std::shared_ptr<View> ProgressHUD::overlayView() {
    return state().overlay;
}
Rect ProgressHUD::boxFrame() {
    // Cast back to the overlay type to ask for its box; with no overlay the rect is empty.
    auto overlay = std::dynamic_pointer_cast<HUDOverlayView>(state().overlay);
    return overlay ? overlay->boxRect() : Rect{};
}

void ProgressHUD::reset() {
    dismiss();
    state().mode = HUDMode::Indeterminate;
    state().progress = 0;
}

}  // namespace kit
