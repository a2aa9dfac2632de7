/*
 * A multi-line, editable text box on a scroll view: the text is word-wrapped inside fixed insets,
 * the content size follows the wrapped height, and each edit scrolls to keep the end in sight.
 * Edits go through change(), which asks the delegate, updates the text and content size, tells the
 * delegate and posts a notification. Becoming or leaving first responder is gated by editability,
 * the window and the delegate.
 */
#include "kit/ui/TextView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {
// Points of padding on the left and right (X) and on the top and bottom (Y), used by both
// measuring and drawing.
constexpr double kInsetX = 5, kInsetY = 8;
}

TextView::TextView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    delegate_ = d;
    // The same object also gets the scroll callbacks, since TextViewDelegate derives from
    // ScrollViewDelegate.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setText(const std::string& text) {
    text_ = text;
    updateContentSize();
    scrollToEnd();
    setNeedsDisplay();
}

void TextView::setPlaceholder(const std::string& p) {
    placeholder_ = p;
    setNeedsDisplay();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    updateContentSize();
}

Size TextView::sizeThatFits(Size size) const {
    // Text wraps within the width less both side insets, and never narrower than 1. An empty text
    // still takes one line: at width 200 it wraps within 190, and empty text gives lineHeight +
    // 16.
    double width = size.width > 0 ? size.width : bounds().width();
    // A last empty line (after a new line) takes a line of its own.
    double textHeight =
        text_.empty()
            ? 0
            : font_.sizeOfText(text_, std::max(1.0, width - 2 * kInsetX), LineBreakMode::WordWrap).height;
    return {width, std::max(textHeight, font_.lineHeight()) + 2 * kInsetY};
}

void TextView::updateContentSize() {
    setContentSize(sizeThatFits({}));
}

void TextView::scrollToEnd() {
    double overflow = contentSize().height - bounds().height();
    // When the content is shorter than the view, the overflow is negative and the offset stays at
    // 0.
    Point offset{contentOffset().x, std::max(0.0, overflow)};
    if (offset != contentOffset()) setContentOffset(offset);
}

void TextView::layoutSubviews() {
    updateContentSize();
    scrollToEnd();
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto d = delegate_.lock();
    // Leaves editing_ false when the view cannot become first responder. The delegate is asked
    // only when the view can.
    if (!editable_ || !window()) return false;
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    editing_ = true;
    if (d) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto d = delegate_.lock();
    if (d && !d->textViewShouldEndEditing(*this)) return false;
    // The base result is not checked. Once the delegate agrees, editing ends.
    ScrollView::resignFirstResponder();
    editing_ = false;
    if (d) d->textViewDidEndEditing(*this);
    return true;
}

void TextView::change(std::size_t location, std::size_t length, std::size_t bytesRemoved,
                      const std::string& replacement) {
    auto d = delegate_.lock();
    if (d && !d->shouldChangeTextInRange(*this, location, length, replacement)) return;
    // The edit always lands at the end of the text: the last bytesRemoved bytes are dropped and
    // the replacement is appended. location and length are only what the delegate is shown, in
    // UTF-16 units.
    text_.resize(text_.size() - bytesRemoved);
    text_ += replacement;
    updateContentSize();
    setNeedsDisplay();
    // Reads the delegate again, so one set or dropped during the change is the one told.
    if ((d = delegate_.lock())) d->textViewDidChange(*this);
    scrollToEnd();  // after the delegate, which may have resized the view
    NotificationCenter::defaultCenter().post("UITextViewTextDidChangeNotification", this);
}

void TextView::insertText(const std::string& text) {
    if (text.empty() || !editable_) return;
    if (text == "\n" && autoReturn_ && text_.empty()) return;  // the return key is greyed out
    change(utf16Length(text_), 0, 0, text);
}

void TextView::deleteBackward() {
    if (text_.empty() || !editable_) return;
    LastCharacter last = lastCharacter(text_);
    // Removes the last character, whose UTF-16 length and byte size may differ.
    change(utf16Length(text_) - last.utf16, last.utf16, last.bytes, "");
}

void TextView::touchesEnded(const Touches& touches) {
    // Read before ScrollView handles the end of the touch, so the value is the one from this
    // touch.
    bool tap = !moved_;
    ScrollView::touchesEnded(touches);
    if (tap && editable_) becomeFirstResponder();
}

void TextView::draw(GraphicsContext& c, const Rect&) {
    Size content = contentSize();
    bool empty = text_.empty();
    // The box spans the content height, not the view's, so scrolled text keeps its place.
    c.drawText(empty ? placeholder_ : text_,
               {kInsetX, kInsetY, bounds().width() - 2 * kInsetX, content.height}, font_,
               empty ? placeholderColor_ : textColor_, alignment_, LineBreakMode::WordWrap);
}

}  // namespace kit
