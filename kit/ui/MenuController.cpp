/*
 * Builds and shows the shared edit menu as a bar of buttons inside an overlay that covers the
 * window. show first hides any earlier menu. It then lays the buttons out left to right at their
 * titles' widths, with thin separators between them, and places the bar by the target rectangle in
 * window coordinates. The menu counts as visible only while the overlay is in a window. Each
 * button and the overlay call hide, which drops the overlay and the bar.
 */
#include "kit/ui/MenuController.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

constexpr double kItemPadding = 12;
constexpr double kScreenMargin = 4;
constexpr double kGap = 4;  // between the target and the bar

// Covers the window while the menu is up: a touch outside the bar closes the menu.
class MenuOverlay : public View {
public:
    explicit MenuOverlay(Rect frame, std::function<void()> dismiss)
        : View(frame), dismiss_(std::move(dismiss)) {}
    std::string className() const override { return "MenuOverlay"; }
    void touchesBegan(const Touches&) override {
        // The copy keeps the closure alive while it runs, since hide resets overlay_ and may
        // destroy this view along with its dismiss_ member.
        auto dismiss = dismiss_;  // hiding removes this view
        if (dismiss) dismiss();
    }

private:
    std::function<void()> dismiss_;
};

}  // namespace

MenuController& MenuController::sharedMenuController() {
    static MenuController& menu = *new MenuController;  // never destroyed: it holds views and screens' actions
    return menu;
}

void MenuController::setMenuItems(std::vector<MenuItem> items) {
    items_ = std::move(items);
    // An empty list also takes down a menu that is already up.
    if (items_.empty()) hide();
}

void MenuController::setTargetRect(const Rect& rect, const std::shared_ptr<View>& view) {
    target_ = rect;
    targetView_ = view;
}

bool MenuController::isMenuVisible() const {
    return overlay_ && overlay_->window();
}

std::shared_ptr<View> MenuController::menuView() const {
    return isMenuVisible() ? bar_ : nullptr;
}

void MenuController::setMenuVisible(bool visible, bool) {
    if (visible)
        show();
    else
        hide();
}

void MenuController::hide() {
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    bar_.reset();
}

void MenuController::show() {
    hide();
    auto target = targetView_.lock();
    // The target is held weakly, so a destroyed target, or one not in a window, leaves the menu
    // hidden.
    Window* window = target ? target->window() : nullptr;
    if (!window || items_.empty()) return;

    auto bar = View::make();
    bar->setBackgroundColor(Color{0.12, 0.12, 0.12, 0.95});
    bar->setCornerRadius(6);
    bar->setClipsToBounds(true);
    double x = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto button = Button::make();
        button->setTitle(items_[i].title);
        button->setTitleColor(Color::whiteColor());
        button->titleLabel()->setFont(Font::systemFont(14));
        // A title measuring 30.2 points gets a button 31 + 2 × 12 = 55 wide.
        double width = std::ceil(Font::systemFont(14).sizeOfText(items_[i].title).width) + 2 * kItemPadding;
        button->setFrame({x, 0, width, kBarHeight});
        auto action = items_[i].action;
        // Hides before running the action, so the action finds the menu already down.
        button->addAction(ControlEvent::TouchUpInside, [this, action] {
            hide();
            if (action) action();
        });
        bar->addSubview(button);
        x += width;
        if (i + 1 < items_.size()) {
            auto line = View::make(Rect(x, 8, 0.5, kBarHeight - 16));
            line->setBackgroundColor(Color{1, 1, 1, 0.35});
            line->setUserInteractionEnabled(false);
            bar->addSubview(line);
            // After the loop, x is the whole bar's width, separators included.
            x += 0.5;
        }
    }

    // Centred over the target, above it when there is room and below it otherwise, on screen.
    Rect inWindow = target->convertRect(target_, nullptr);
    Rect screen = window->bounds();
    // The upper limit is kept at least at the margin so the clamp range stays valid. A bar wider
    // than the window then starts at the margin.
    double left = std::clamp(inWindow.midX() - x / 2, kScreenMargin,
                             std::max(kScreenMargin, screen.width() - x - kScreenMargin));
    double top = inWindow.minY() - kGap - kBarHeight;
    // Within 20 points of the top, the bar goes below the target but no lower than the window's
    // bottom. A target with minY 30 gives 30 − 4 − 36 = −10, so the bar moves below it.
    if (top < screen.minY() + 20) top = std::min(inWindow.maxY() + kGap, screen.maxY() - kBarHeight);
    bar->setFrame({left, top, x, kBarHeight});

    overlay_ = std::make_shared<MenuOverlay>(screen, [this] { hide(); });
    overlay_->addSubview(bar);
    bar_ = bar;
    window->addSubview(overlay_);
}

}  // namespace kit
