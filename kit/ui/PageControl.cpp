/*
 * Draws a centred row of dots and moves one page per tap. The page count and current page are
 * clamped together so current_ stays within 0 to pages − 1, or at 0 with no pages.
 */
#include "kit/ui/PageControl.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {
constexpr double kDot = 7, kGap = 9;
}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Shrinking the count pulls the current page in: at page 4 of 5, a cut to 3 pages puts it at
    // 2.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) const {
    // Four pages: 4 × 7 + 3 × 9 = 55 wide, always 37 high.
    return {pages > 0 ? pages * kDot + (pages - 1) * kGap : 0, 37};
}

Rect PageControl::dotRect(int page) const {
    Rect b = bounds();
    double total = sizeForNumberOfPages(pages_).width;
    // Bounds 100 wide holding 55 points of dots put the first dot 22.5 from the left edge.
    double x = b.x() + (b.width() - total) / 2 + page * (kDot + kGap);
    return {x, b.midY() - kDot / 2, kDot, kDot};
}

void PageControl::touchesEnded(const Touches& touches) {
    bool tracking = isTracking();
    if (tracking && !touches.empty() && isEnabled() && touchIsInside(touches.front())) {
        Point p = touches.front().location(this);
        // The left half steps back and the right half forward. A step past either end is dropped,
        // and no event is sent.
        int next = current_ + (p.x < bounds().midX() ? -1 : 1);
        if (next >= 0 && next < pages_ && next != current_) {
            setCurrentPage(next);
            sendActions(ControlEvent::ValueChanged);
        }
    }
    // Passed on to Control after any page change, so its own end-of-touch handling still runs.
    Control::touchesEnded(touches);
}

void PageControl::draw(GraphicsContext& c, const Rect&) {
    if (pages_ == 0 || (hidesForSinglePage_ && pages_ == 1)) return;
    for (int i = 0; i < pages_; ++i) {
        c.setFillColor(i == current_ ? currentTint_ : tint_);
        c.fillEllipse(dotRect(i));
    }
}

}  // namespace kit
