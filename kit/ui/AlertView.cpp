/*
 * Runs alerts through one process-wide queue. show appends an alert, and the alert at the front is
 * the one on show: present builds its overlay in the key window and focuses its first text field.
 * A button view holds its alert weakly and sends a touch that ends inside it to pressButton.
 * pressButton runs the click handler once, then the delegate, then takeAway, which removes the
 * alert and presents the next one. While an alert is on show, changing its title, message, buttons
 * or style rebuilds the overlay whole. The text fields are created by setAlertViewStyle and moved
 * into each rebuilt panel.
 */
#include "kit/ui/AlertView.h"

#include "kit/foundation/Log.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <algorithm>
#include <deque>

namespace kit {

namespace {

// Alerts on show (front) and waiting, in the order they were shown.
std::deque<std::shared_ptr<AlertView>>& queue() {
    // Never destroyed: alerts hold their screens' blocks, which must not outlive what they use.
    static auto& alerts = *new std::deque<std::shared_ptr<AlertView>>;
    return alerts;
}

// The content width is 270 - 2 * 16 = 238; fields are 30 high and buttons 44.
constexpr double kPanelWidth = 270;
constexpr double kMargin = 16;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 30;

const Font& titleFont() {
    static const Font font = Font::boldSystemFont(17);
    return font;
}
const Font& messageFont() {
    static const Font font = Font::systemFont(13);
    return font;
}
const Font& buttonFont() {
    static const Font font = Font::systemFont(17);
    return font;
}

// A line of centred text on the panel (title or message).
class AlertTextView : public View {
public:
    AlertTextView(std::string text, Font font) : text_(std::move(text)), font_(std::move(font)) {}
    std::string className() const override { return "AlertText"; }
    std::string visibleText() const override { return text_; }
    void draw(GraphicsContext& context, const Rect&) override {
        context.drawText(text_, bounds(), font_, Color::black(), TextAlignment::Center);
    }

private:
    std::string text_;
    Font font_;
};

// One button of the alert; a touch that ends inside presses it.
class AlertButtonView : public View {
public:
    AlertButtonView(std::weak_ptr<AlertView> alert, int index, std::string title, bool bold)
        : alert_(std::move(alert)), index_(index), title_(std::move(title)), bold_(bold) {}
    std::string className() const override { return "AlertButton"; }
    std::string visibleText() const override { return title_; }
    void draw(GraphicsContext& context, const Rect&) override {
        context.setStrokeColor(Color::white(0.8));
        context.setLineWidth(0.5);
        context.strokeLine({0, 0}, {bounds().width(), 0});
        Font font = bold_ ? Font::boldSystemFont(17) : buttonFont();
        double textHeight = font.lineHeight();
        // Centres the text vertically: with a 44-high button and a 20-high line, the text rect
        // starts at y 12.
        Rect line(0, (bounds().height() - textHeight) / 2, bounds().width(), textHeight);
        context.drawText(title_, line, font, Color::rgb(0, 122, 255), TextAlignment::Center);
    }
    void touchesEnded(const Touches& touches) override {
        // A touch that ends outside the button does nothing, so lifting the finger elsewhere
        // cancels the press.
        if (touches.empty() || !pointInside(touches.front().location(this))) return;
        if (auto alert = alert_.lock()) alert->pressButton(index_);
    }

private:
    std::weak_ptr<AlertView> alert_;
    int index_;
    std::string title_;
    bool bold_;
};

// The dimmed layer over the whole window; it keeps touches away from the screens beneath.
class AlertOverlayView : public View {
public:
    explicit AlertOverlayView(Rect frame) : View(frame) {}
    std::string className() const override { return "AlertView"; }
    // A hit on a subview wins; otherwise the overlay takes any point inside itself, so the views
    // beneath never see the touch.
    View* hitTest(Point p) override {
        View* hit = View::hitTest(p);
        return hit ? hit : (pointInside(p) ? this : nullptr);
    }
};

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)) {
    // The cancel button gets index 0 only when its title is non-empty; otherwise cancelIndex_
    // stays -1 and the other buttons start at 0.
    if (!cancelButtonTitle.empty()) {
        buttons_.push_back(std::move(cancelButtonTitle));
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    // The overlay is rebuilt only while the alert is on show; a queued alert builds its overlay
    // when it is presented.
    if (overlay_) buildOverlay();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    if (overlay_) buildOverlay();
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    if (overlay_) buildOverlay();
    // With a cancel button and two others, the button added here gets index 3.
    return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<std::size_t>(index)];
}

int AlertView::indexOfButton(const std::string& title) const {
    auto it = std::find(buttons_.begin(), buttons_.end(), title);
    return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Changing the style throws away the old fields and anything typed in them.
    fields_.clear();
    auto makeField = [this](bool secure) {
        auto field = std::make_shared<TextField>(Rect(0, 0, kPanelWidth - 2 * kMargin, kFieldHeight));
        field->setSecureTextEntry(secure);
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        fields_.push_back(field);
    };
    switch (style) {
        case AlertViewStyle::Default:
            break;
        case AlertViewStyle::SecureTextInput:
            makeField(true);
            break;
        case AlertViewStyle::PlainTextInput:
            makeField(false);
            break;
        case AlertViewStyle::LoginAndPasswordInput:
            makeField(false);
            makeField(true);
            break;
    }
    if (overlay_) buildOverlay();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    if (index < 0 || index >= numberOfTextFields()) {
        Log::write("Warning: text field index " + std::to_string(index) +
                   " is out of range for this alert style");
        return nullptr;
    }
    return fields_[static_cast<std::size_t>(index)];
}

// --- Showing and taking away -----------------------------------------------------------------

void AlertView::show() {
    auto self = shared_from_this();
    auto& q = queue();
    // Showing an alert that is already on show or queued is ignored.
    if (std::find(q.begin(), q.end(), self) != q.end()) return;
    q.push_back(self);
    // The alert is presented only if the queue was empty; otherwise it waits for takeAway to reach
    // it.
    if (q.size() == 1) present();
}

bool AlertView::isVisible() const {
    auto& q = queue();
    return !q.empty() && q.front().get() == this;
}

void AlertView::present() {
    buildOverlay();
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void AlertView::pressButton(int buttonIndex) {
    if (!isVisible() || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    // This reference keeps the alert alive through the callbacks, because takeAway erases the
    // queue's reference.
    auto self = shared_from_this();
    // The handler is taken out and cleared before it runs, so a later press cannot run it again.
    if (auto handler = std::move(clickHandler_)) {
        clickHandler_ = nullptr;  // a block alert answers once
        handler(*this, buttonIndex);
    }
    if (auto d = delegate_.lock()) d->alertView(*this, buttonIndex);
    takeAway(buttonIndex);
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool animated) {
    (void)animated;
    // This skips the click handler and alertView, and it also removes a queued alert that is not
    // yet on show.
    takeAway(buttonIndex);
}

void AlertView::takeAway(int buttonIndex) {
    auto self = shared_from_this();
    auto& q = queue();
    auto it = std::find(q.begin(), q.end(), self);
    if (it == q.end()) return;
    // Only the front alert has an overlay and focused fields to tear down.
    bool wasVisible = it == q.begin();
    q.erase(it);
    if (wasVisible) {
        for (auto& field : fields_) field->resignFirstResponder();
        removeOverlay();
    }
    // The delegate hears of the dismissal before the next alert is presented.
    if (auto d = delegate_.lock()) d->alertViewDidDismiss(*this, buttonIndex);
    if (wasVisible && !q.empty() && q.front() != self) q.front()->present();
}

std::shared_ptr<AlertView> AlertView::visibleAlert() {
    auto& q = queue();
    return q.empty() ? nullptr : q.front();
}

std::vector<std::shared_ptr<AlertView>> AlertView::pendingAlerts() {
    return {queue().begin(), queue().end()};
}

void AlertView::removeAll() {
    // Copies the queue before clearing it so the overlays can still be removed; no delegate or
    // handler is called.
    auto alerts = pendingAlerts();
    queue().clear();
    for (auto& a : alerts) a->removeOverlay();
}

// --- The overlay -----------------------------------------------------------------------------

void AlertView::removeOverlay() {
    if (!overlay_) return;
    // An empty argument releases the keyboard hold taken in buildOverlay.
    if (Window* window = overlay_->window()) window->holdKeyboard({});
    overlay_->removeFromSuperview();
    overlay_.reset();
}

void AlertView::buildOverlay() {
    removeOverlay();
    Window* window = Window::keyWindow();
    // Without a key window the alert stays at the front of the queue with no overlay, and later
    // setters do not rebuild it.
    if (!window) return;
    Rect area = window->bounds();
    auto overlay = std::make_shared<AlertOverlayView>(area);
    overlay->setBackgroundColor(Color::black().withAlpha(0.4));
    overlay->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);

    auto panel = std::make_shared<View>();
    panel->setBackgroundColor(Color::white(0.97));
    panel->setCornerRadius(7);
    panel->setClipsToBounds(true);

    double width = kPanelWidth - 2 * kMargin;
    // Panel height trace: the title starts at 20. For a 20-high title, no message, no fields and
    // two buttons, the height is 20 + 20 + 4 + 12 + 44 = 100.
    double y = 20;
    if (!title_.empty()) {
        double h = titleFont().sizeOfText(title_, width).height;
        auto title = std::make_shared<AlertTextView>(title_, titleFont());
        title->setFrame({kMargin, y, width, h});
        panel->addSubview(title);
        y += h + 4;
    }
    if (!message_.empty()) {
        double h = messageFont().sizeOfText(message_, width).height;
        auto message = std::make_shared<AlertTextView>(message_, messageFont());
        message->setFrame({kMargin, y, width, h});
        panel->addSubview(message);
        y += h;
    }
    y += 12;
    for (auto& field : fields_) {
        // The same field objects are reused on every rebuild, so their text survives; each is
        // detached from the old panel first.
        field->removeFromSuperview();
        field->setFrame({kMargin, y, width, kFieldHeight});
        panel->addSubview(field);
        y += kFieldHeight + 6;
    }
    if (!fields_.empty()) y += 6;

    // Two buttons stand side by side (cancel on the left); one or more than two are stacked.
    std::weak_ptr<AlertView> weakSelf = weak_from_this();
    int count = numberOfButtons();
    // Each button is 135 wide, at x 0 and 135. The non-cancel button is bold only when there is a
    // cancel button.
    if (count == 2) {
        for (int i = 0; i < 2; ++i) {
            auto b = std::make_shared<AlertButtonView>(weakSelf, i, buttons_[static_cast<std::size_t>(i)],
                                                       i != cancelIndex_ && cancelIndex_ >= 0);
            b->setFrame({i * kPanelWidth / 2, y, kPanelWidth / 2, kButtonHeight});
            panel->addSubview(b);
        }
        y += kButtonHeight;
    } else {
        for (int i = 0; i < count; ++i) {
            // Stacked buttons span the full panel width, and only the cancel button is bold.
            auto b = std::make_shared<AlertButtonView>(weakSelf, i, buttons_[static_cast<std::size_t>(i)],
                                                       i == cancelIndex_);
            b->setFrame({0, y, kPanelWidth, kButtonHeight});
            panel->addSubview(b);
            y += kButtonHeight;
        }
    }
    // Centres the panel: in a 375x667 window a 100-high panel sits at x 52.5, y 283.5.
    panel->setFrame({(area.width() - kPanelWidth) / 2, (area.height() - y) / 2, kPanelWidth, y});
    panel->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                               kFlexibleBottomMargin);
    overlay->addSubview(panel);
    window->addSubview(overlay);
    // It holds the keyboard, as on a phone: nothing typed reaches a screen beneath it.
    window->holdKeyboard(overlay);
    // overlay_ is set last; the setters test it to decide whether to rebuild.
    overlay_ = overlay;
}

}  // namespace kit
