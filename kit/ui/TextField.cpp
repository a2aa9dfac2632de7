/*
 * A single-line text field that edits only at the end of its text. insertText appends and
 * deleteBackward drops the last character, both through change, which lets the delegate veto the
 * edit and then redraws, restarts the cursor blink and posts a notification. Editing begins and
 * ends through the first-responder calls, which also ask the delegate and start or stop the blink
 * timer. The rect methods split the bounds among the left view, right view, clear button and text,
 * and draw paints from them, caching text layouts between frames.
 */
#include "kit/ui/TextField.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextLayout.h"

#include <algorithm>

namespace kit {

namespace {
constexpr double kClearButtonSize = 19;
const Color kPlaceholderColor = Color::white(0.7);
// The phone's text cursor: two points wide, in the system's blue.
const Color kCaretColor = {0.0, 0.48, 1.0, 1.0};
constexpr double kCaretWidth = 2;

// Gives one bullet per character as lastCharacter cuts it off the end, so a character of several
// bytes still shows as a single bullet.
std::string bullets(const std::string& text) {
    std::string out;
    std::string rest = text;
    while (!rest.empty()) {
        rest.resize(rest.size() - lastCharacter(rest).bytes);
        out += "\u2022";
    }
    return out;
}
}  // namespace

TextField::TextField() = default;

TextField::TextField(Rect frame) : Control(frame) {}

// An empty field shows its placeholder, secure or not.
std::string TextField::visibleText() const {
    if (text_.empty()) return placeholder_;
    return secure_ ? bullets(text_) : text_;
}

void TextField::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
    leftMode_ = m;
    setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
    rightMode_ = m;
    setNeedsLayout();
}

bool TextField::shows(TextFieldViewMode mode) const {
    switch (mode) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    return false;
}

// The clear button never shows over empty text, whatever the mode.
bool TextField::isClearButtonShown() const {
    return !text_.empty() && shows(clearMode_);
}

// --- Editing ---------------------------------------------------------------------------------

bool TextField::becomeFirstResponder() {
    // Already editing: this succeeds without asking the delegate again.
    if (isFirstResponder()) return true;
    auto d = delegate();
    if (!canBecomeFirstResponder() || !window()) return false;
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    // The editing state, blink and notifications follow only once both the delegate and the
    // responder chain have agreed.
    if (!Control::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsLayout();
    startBlinking();
    if (d) d->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::EditingDidBegin);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidBeginEditingNotification", this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto d = delegate();
    // The delegate can keep the field editing; in that case nothing changes.
    if (d && !d->textFieldShouldEndEditing(*this)) return false;
    Control::resignFirstResponder();
    editing_ = false;
    // The timer stops and the cursor goes off, so a resigned field draws no cursor.
    if (blink_) blink_->invalidate();
    blink_.reset();
    caretOn_ = false;
    setNeedsDisplay();
    setNeedsLayout();
    if (d) d->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::EditingDidEnd);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidEndEditingNotification", this);
    return true;
}

// location and length count UTF-16 units for the delegate, while bytesRemoved is what is actually
// cut from the end of text_ before replacement is appended. A vetoed change leaves the text as it
// was and sends nothing.
void TextField::change(std::size_t location, std::size_t length, std::size_t bytesRemoved,
                       const std::string& replacement) {
    auto d = delegate();
    if (d && !d->shouldChangeCharactersInRange(*this, location, length, replacement)) return;
    text_.resize(text_.size() - bytesRemoved);
    text_ += replacement;
    setNeedsDisplay();
    // Restarting the blink keeps the cursor lit right after an edit.
    if (isFirstResponder()) startBlinking();  // a cursor that moves is shown
    sendActions(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", this);
}

void TextField::insertText(const std::string& text) {
    if (text.empty()) return;
    // A lone newline is the return key: it inserts nothing, tells the delegate and sends
    // EditingDidEndOnExit.
    if (text == "\n") {
        auto d = delegate();
        if (d) d->textFieldShouldReturn(*this);
        sendActions(ControlEvent::EditingDidEndOnExit);
        return;
    }
    // Appends at the end: location is the current UTF-16 length and nothing is replaced.
    change(utf16Length(text_), 0, 0, text);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    LastCharacter last = lastCharacter(text_);
    // Example: a 4-unit text whose last character takes 2 UTF-16 units and 4 bytes gives the
    // delegate location 2 and length 2, and 4 bytes are cut.
    change(utf16Length(text_) - last.utf16, last.utf16, last.bytes, "");
}

void TextField::clear() {
    auto d = delegate();
    // Unlike change, clearing does not restart the cursor blink.
    if (d && !d->textFieldShouldClear(*this)) return;
    text_.clear();
    setNeedsDisplay();
    sendActions(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", this);
}

void TextField::touchesEnded(const Touches& touches) {
    // Read before Control::touchesEnded runs, since that call may end the tracking.
    bool tracking = isTracking();
    Control::touchesEnded(touches);
    if (!tracking || touches.empty() || !isEnabled()) return;
    Point p = touches.front().location(this);
    if (!bounds().contains(p)) return;
    // The clear button answers only while editing; any other tap inside the bounds begins editing.
    if (isFirstResponder() && isClearButtonShown() && clearButtonRectForBounds(bounds()).contains(p)) {
        clear();
        return;
    }
    becomeFirstResponder();
}

// --- Layout ----------------------------------------------------------------------------------

Rect TextField::leftViewRectForBounds(const Rect& b) const {
    if (!leftView_) return {};
    Size s = leftView_->frame().size;
    return {b.x(), b.y() + (b.height() - s.height) / 2, s.width, s.height};
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
    if (!rightView_) return {};
    Size s = rightView_->frame().size;
    return {b.maxX() - s.width, b.y() + (b.height() - s.height) / 2, s.width, s.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    // Placed 5 in from the right, and further left by the right view's width when that view shows.
    // At width 200 with no right view, x = 195 - 19 = 176.
    double right = b.maxX() - 5;
    if (rightView_ && shows(rightMode_)) right -= rightView_->frame().width();
    return {right - kClearButtonSize, b.y() + (b.height() - kClearButtonSize) / 2, kClearButtonSize,
            kClearButtonSize};
}

// Example: bounds 200 wide, a shown 30-wide left view, the clear button at 176 and a border give
// left 30 + 7 = 37, right 176 - 7 = 169, width 132.
Rect TextField::textRectForBounds(const Rect& b) const {
    double left = b.x(), right = b.maxX();
    if (leftView_ && shows(leftMode_)) left += leftView_->frame().width();
    if (rightView_ && shows(rightMode_)) right -= rightView_->frame().width();
    if (isClearButtonShown()) right = clearButtonRectForBounds(b).x();
    if (borderStyle_ != TextBorderStyle::None) {
        left += 7;
        right -= 7;
    }
    return {left, b.y(), std::max(0.0, right - left), b.height()};
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    // Views are added once, and hidden rather than removed when their mode says they don't show.
    auto place = [&](const std::shared_ptr<View>& v, bool shown, Rect frame) {
        if (!v) return;
        if (v->superview() != this) addSubview(v);
        v->setFrame(frame);
        v->setHidden(!shown);
    };
    place(leftView_, shows(leftMode_), leftViewRectForBounds(b));
    place(rightView_, shows(rightMode_), rightViewRectForBounds(b));
}

void TextField::startBlinking() {
    // The cursor lights at once and the timer restarts, so the cursor stays on for a full interval
    // after each call.
    caretOn_ = true;
    setNeedsDisplay();
    if (blink_) blink_->invalidate();
    blink_ = Timer::repeating(kCaretBlinkSeconds, weakCall(this, &TextField::blink));
}

void TextField::blink() {
    // A tick that comes after editing ended changes nothing.
    if (!isFirstResponder()) return;
    caretOn_ = !caretOn_;
    setNeedsDisplay();
}

std::optional<Rect> TextField::caretRect() const {
    if (!caretOn_ || !isFirstResponder()) return std::nullopt;
    const Rect t = textRectForBounds(bounds());
    // The cursor goes after the whole text (the bullets when secure), clamped to the text rect.
    // With t.x 7 and width 100, a 40-wide text puts it at 47; a 150-wide text gives 107, which the
    // last step clamps to 105.
    const double width = text_.empty() ? 0 : font_.sizeOfText(secure_ ? bullets(text_) : text_).width;
    const double height = font_.lineHeight();
    double x = t.x() + std::min(width, t.width());
    // For centred text, the cursor sits half the text width to the right of the middle.
    if (alignment_ == TextAlignment::Center) x = t.midX() + std::min(width, t.width()) / 2;
    if (alignment_ == TextAlignment::Right) x = t.maxX();
    double y = t.y() + (t.height() - height) / 2;
    auto v = contentVerticalAlignment();
    if (v == ContentVerticalAlignment::Top) y = t.y();
    if (v == ContentVerticalAlignment::Bottom) y = t.maxY() - height;
    return Rect(std::min(x, t.maxX() - kCaretWidth), y, kCaretWidth, height);
}

void TextField::draw(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    // Three border styles paint a white box with a grey edge; only RoundedRect rounds its corners,
    // with radius 5.
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel ||
        borderStyle_ == TextBorderStyle::Line) {
        context.setFillColor(Color::whiteColor());
        context.fillRoundedRect(b, borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 0);
        context.setStrokeColor(Color::white(0.8));
        context.setLineWidth(1);
        // Inset by half the 1-wide line so that the stroke lies inside the bounds.
        context.strokeRoundedRect(b.insetBy(0.5, 0.5), borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 0);
    }
    Rect t = textRectForBounds(b);
    bool empty = text_.empty();
    std::string shown = empty ? placeholder_ : (secure_ ? bullets(text_) : text_);
    if (!shown.empty()) {
        // Both cached layouts are dropped when the shown text, font or alignment has changed.
        if (keptText_ != shown || !(keptFont_ == font_) || keptAlignment_ != alignment_) {
            measured_.reset();
            drawn_.reset();
            keptText_ = shown;
            keptFont_ = font_;
            keptAlignment_ = alignment_;
        }
        // As Font::sizeOfText measures it.
        Size s = measured_
                     .layoutFor(0,
                                [&](double) {
                                    return std::make_unique<TextLayout>(
                                        shown, font_, 0, LineBreakMode::WordWrap, 0, TextAlignment::Left);
                                })
                     .size();
        double y = t.y();
        auto v = contentVerticalAlignment();
        // Fill centres the text as Center does; Top leaves it at the top of the text rect.
        if (v == ContentVerticalAlignment::Center || v == ContentVerticalAlignment::Fill)
            y += (t.height() - s.height) / 2;
        if (v == ContentVerticalAlignment::Bottom) y = t.maxY() - s.height;
        const Rect area{t.x(), y, t.width(), s.height};
        // As GraphicsContext::drawText lays it out.
        const TextLayout& drawn =
            drawn_.layoutFor(area.width(), [&](double width) {
                // Laid out at the area's width and clipped to one line.
                return std::make_unique<TextLayout>(shown, font_, width, LineBreakMode::Clip, 1, alignment_);
            });
        // The placeholder is drawn in its lighter colour when the field is empty.
        context.drawTextLayout(drawn, area, alignment_, empty ? kPlaceholderColor : textColor_);
    }
    if (auto caret = caretRect()) {
        context.setFillColor(kCaretColor);
        context.fillRect(*caret);
    }
    if (isClearButtonShown()) {
        Rect c = clearButtonRectForBounds(b);
        context.setFillColor(Color::white(0.7));
        context.fillEllipse(c);
        context.setStrokeColor(Color::whiteColor());
        context.setLineWidth(1.5);
        // The cross spans the circle inset by 6 on each side, 7 wide for the 19-wide button.
        Rect x = c.insetBy(6, 6);
        context.strokeLine(x.origin, {x.maxX(), x.maxY()});
        context.strokeLine({x.maxX(), x.y()}, {x.x(), x.maxY()});
    }
}

}  // namespace kit
