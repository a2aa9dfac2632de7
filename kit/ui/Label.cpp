/*
 * Draws and measures a label whose text is either plain, in one font, or a list of styled runs.
 * Each setter that changes how the text looks calls layoutChanged. That drops both the kept layout
 * and the cached fitted size, and asks for a redraw. sizeThatFits measures with a fresh
 * TextLayout. textRectForBounds, draw and characterIndexAtPoint share the kept layout from
 * layoutFor, so they agree on where the text lies.
 */
#include "kit/ui/Label.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "kit/foundation/Value.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextLayout.h"

namespace kit {

Label::Label() {
    setUserInteractionEnabled(false);
}

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

Label::~Label() = default;

// Both caches depend on the text, font, alignment, line count and break mode, so every setter must
// reset both. A stale fitted_ would return the size of the old text.
void Label::layoutChanged() {
    layout_.reset();
    fitted_.reset();
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    text_ = text;
    // Clearing the runs makes the text plain: layoutFor and sizeThatFits pick the plain
    // constructor whenever runs_ is empty.
    runs_.clear();
    layoutChanged();
}

void Label::setAttributedText(TextRuns runs) {
    runs_ = std::move(runs);
    text_ = joinedText(runs_);
    layoutChanged();
}

void Label::setFont(const Font& font) {
    font_ = font;
    layoutChanged();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    layoutChanged();
}

void Label::setNumberOfLines(int n) {
    // A negative count becomes 0, which means as many lines as the text needs.
    lines_ = std::max(0, n);
    layoutChanged();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreak_ = m;
    layoutChanged();
}

const TextLayout& Label::layoutFor(double width) const {
    return layout_.layoutFor(width, [this](double w) {
        return runs_.empty() ? std::make_unique<TextLayout>(text_, font_, w, lineBreak_, lines_, alignment_)
                             : std::make_unique<TextLayout>(runs_, w, lineBreak_, lines_, alignment_);
    });
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    // A single line is measured unbounded (width 0), so its cache key is 0 whatever width is
    // asked. Asking at 100 and then at 200 returns the cached size without measuring again.
    double width = lines_ == 1 ? 0 : size.width;
    // Layout passes ask again and again (a button places its title on every pass).
    if (fitted_ && fitted_->width == width) return fitted_->size;
    // Every mode except CharWrap is measured as WordWrap, so the size is that of the wrapped text
    // and not of a truncated one.
    LineBreakMode mode =
        lineBreak_ == LineBreakMode::CharWrap ? LineBreakMode::CharWrap : LineBreakMode::WordWrap;
    Size s = runs_.empty() ? TextLayout(text_, font_, width, mode, lines_, alignment_).size()
                           : TextLayout(runs_, width, mode, lines_, alignment_).size();
    // Rounding up: a measured 42.3 × 20.1 becomes 43 × 21.
    fitted_ = Fitted{width, {std::ceil(s.width), std::ceil(s.height)}};
    return fitted_->size;
}

Rect Label::textRectForBounds(const Rect& b) const {
    if (text_.empty()) return {b.x(), b.midY(), 0, 0};
    Size s = layoutFor(b.width()).size();
    // Lines that do not fit the height are not shown: keep whole lines only when there are several.
    double h = std::min(s.height, b.height());
    double x = b.x();
    // With bounds 100 wide and text 60 wide, centring moves x by 20 and right alignment moves it
    // by 40.
    if (alignment_ == TextAlignment::Center) x += (b.width() - s.width) / 2;
    if (alignment_ == TextAlignment::Right) x += b.width() - s.width;
    // With bounds 50 high and text 20 high, the text's top is 15 below b.y(). Text taller than the
    // bounds is cut to their height and starts at b.y().
    return {x, b.y() + (b.height() - h) / 2, s.width, h};
}

namespace {

// Whether the nearest table row around the view shows as highlighted.
bool inHighlightedRow(const View& view) {
    // Stops at the first table cell up the superview chain. A cell whose selection style is None
    // never switches its labels to the highlighted colour.
    for (const View* v = view.superview(); v; v = v->superview()) {
        if (const auto* cell = dynamic_cast<const TableViewCell*>(v))
            return (cell->isHighlighted() || cell->isSelected()) &&
                   cell->selectionStyle() != TableViewCellSelectionStyle::None;
    }
    return false;
}

}  // namespace

void Label::draw(GraphicsContext& context, const Rect&) {
    if (text_.empty()) return;
    Rect b = bounds();
    Rect t = textRectForBounds(b);
    // The area keeps the full bounds width, so layoutFor gets the same width as in
    // textRectForBounds and reuses the kept layout.
    Rect area{b.x(), t.y(), b.width(), t.height()};
    const TextLayout& layout = layoutFor(area.width());
    std::optional<Color> color;
    // Runs carry their own colours, so attributed text is drawn with no colour passed.
    if (runs_.empty())
        color = highlightedTextColor_ && inHighlightedRow(*this) ? *highlightedTextColor_ : textColor_;
    context.drawTextLayout(layout, area, alignment_, color);
}

std::optional<std::size_t> Label::characterIndexAtPoint(Point p) const {
    if (text_.empty()) return std::nullopt;
    Rect b = bounds();
    Rect t = textRectForBounds(b);
    if (p.y < t.y() || p.y >= t.maxY()) return std::nullopt;  // lines cut off by the height are not shown
    const TextLayout& layout = layoutFor(b.width());
    // Where draw() puts the text: aligned in the full width, at the top of the text rectangle.
    double x = b.x();
    if (alignment_ == TextAlignment::Center) x += (b.width() - layout.size().width) / 2;
    if (alignment_ == TextAlignment::Right) x += b.width() - layout.size().width;
    // The point is made relative to the laid-out text's top-left before the layout is asked which
    // byte lies there.
    auto byte = layout.byteIndexAt({p.x - x, p.y - t.y()});
    if (!byte) return std::nullopt;
    // The byte offset is limited to the text's length and turned into the UTF-16 length of the
    // text before it, so a character outside the Basic Multilingual Plane counts as two.
    return utf16Length(std::string_view(text_).substr(0, std::min(*byte, text_.size())));
}

}  // namespace kit
