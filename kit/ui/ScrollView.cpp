/*
 * Scrolls by moving the view's bounds origin, which is the content offset, within limits set by
 * content size and insets. Drags, pinch zoom and paging snaps all end in setContentOffset, which
 * notifies the weakly held delegate. The delegate also supplies the view to zoom and hears when
 * dragging begins and ends.
 */
#include "kit/ui/ScrollView.h"

#include <cmath>

namespace kit {

namespace {
constexpr double kDragThreshold = 10;
}

ScrollView::ScrollView() {
    setClipsToBounds(true);
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
}

void ScrollView::setContentSize(Size s) {
    contentSize_ = s;
    setNeedsLayout();
}

void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    // An unchanged offset returns early, so the delegate hears only real scrolls.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    setNeedsLayout();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

Point ScrollView::minimumContentOffset() const {
    return {-inset_.left, -inset_.top};
}

Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    Size b = bounds().size;
    // Never below the minimum, so short content cannot scroll. Example: content 1000 high, bounds
    // 600 and a bottom inset of 50 give a largest y of 450.
    return {std::max(lo.x, contentSize_.width + inset_.right - b.width),
            std::max(lo.y, contentSize_.height + inset_.bottom - b.height)};
}

Point ScrollView::clamp(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::scrollBy(double dx, double dy) {
    if (!scrollEnabled_) return;
    Point o = contentOffset();
    setContentOffset(clamp({o.x + dx, o.y + dy}));
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
    // The bottom edge is brought into view first, then the top, so a rect taller than the bounds
    // ends aligned to its top; x works the same way.
    if (r.minY() < o.y) o.y = r.minY();
    if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
    if (r.minX() < o.x) o.x = r.minX();
    setContentOffset(clamp(o), animated);
}

void ScrollView::setZoomScale(double scale, bool) {
    // The upper bound is raised to minZoom when maxZoom is lower, so std::clamp always gets lo ≤
    // hi.
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    auto d = delegate_.lock();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) return;
    // The unzoomed size is the frame divided by the current zoom, taken at zoom 1 or when none is
    // recorded yet. Later zooms scale that recorded size rather than the current frame.
    if (zoom_ == 1 || unzoomedSize_.width == 0)
        unzoomedSize_ = {view->frame().width() / zoom_, view->frame().height() / zoom_};
    zoom_ = scale;
    Rect f = view->frame();
    view->setFrame({f.origin, {unzoomedSize_.width * scale, unzoomedSize_.height * scale}});
    contentSize_ = view->frame().size;
    d->scrollViewDidZoom(*this);
}

bool ScrollView::canZoom() {
    auto d = delegate_.lock();
    return d && d->viewForZoomingInScrollView(*this);
}

void ScrollView::pinch(TouchPhase phase, Point windowMidpoint, double scale) {
    auto d = delegate_.lock();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    // The negated test also rejects a NaN scale.
    if (!view || !(scale > 0)) return;
    const Point offset = contentOffset();
    const Point inContent = convertPointFrom(windowMidpoint, nullptr);
    // Where the midpoint stands in the visible area, which the anchored content point keeps.
    const Point onScreen{inContent.x - offset.x, inContent.y - offset.y};
    const Rect f = view->frame();
    if (phase == TouchPhase::Began) {
        pinchStartZoom_ = zoom_;
        // The anchor is the touch point as a fraction of the zoomed view; for example, 0.25 is a
        // quarter of the way across.
        pinchAnchor_ = {f.width() > 0 ? (inContent.x - f.x()) / f.width() : 0,
                        f.height() > 0 ? (inContent.y - f.y()) / f.height() : 0};
        return;
    }
    if (phase == TouchPhase::Cancelled) return;
    // The gesture's scale is relative to the zoom at Began, not to the previous step.
    setZoomScale(pinchStartZoom_ * scale);
    const Rect z = view->frame();
    const Point anchored{z.x() + pinchAnchor_.x * z.width(), z.y() + pinchAnchor_.y * z.height()};
    // Moves the offset so the anchored content point lands back under the pinch midpoint.
    setContentOffset(clamp({anchored.x - onScreen.x, anchored.y - onScreen.y}));
}

void ScrollView::touchesBegan(const Touches& touches) {
    if (touches.empty()) return;
    touchStart_ = touches.front().windowLocation;
    offsetStart_ = contentOffset();
    moved_ = false;
}

void ScrollView::touchesMoved(const Touches& touches) {
    if (touches.empty() || !scrollEnabled_) return;
    Point p = touches.front().windowLocation;
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    // A touch must travel 10 points before it drags; a move of (6, 8) is exactly 10 and starts
    // one.
    if (!moved_ && std::hypot(dx, dy) < kDragThreshold) return;
    if (!moved_) {
        moved_ = true;
        dragging_ = true;
        if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
    }
    Size b = bounds().size;
    // Only directions with room to move follow the finger.
    bool canX = contentSize_.width + inset_.left + inset_.right > b.width;
    bool canY = contentSize_.height + inset_.top + inset_.bottom > b.height;
    // The offset moves against the finger from where it stood at touch start. An axis without room
    // keeps its current offset.
    Point target{canX ? offsetStart_.x - dx : contentOffset().x,
                 canY ? offsetStart_.y - dy : contentOffset().y};
    setContentOffset(clamp(target));
}

void ScrollView::touchesEnded(const Touches&) {
    endDragging();
}

// A cancelled touch ends a drag as a lifted one does, but it is no tap: subclasses that act on a
// lift (a row chosen, a link followed) must not hear of it as one.
void ScrollView::touchesCancelled(const Touches&) {
    endDragging();
}

void ScrollView::endDragging() {
    // A touch that never passed the threshold ends no drag and tells the delegate nothing.
    if (!dragging_) return;
    dragging_ = false;
    auto d = delegate_.lock();
    if (d) d->scrollViewDidEndDragging(*this, paging_);
    if (paging_) {
        Size b = bounds().size;
        Point o = contentOffset();
        // Snaps each axis to the nearest whole page of the bounds size. Deceleration is then
        // reported as ended at once, because the snap happens within this call.
        Point page{b.width > 0 ? std::round(o.x / b.width) * b.width : o.x,
                   b.height > 0 ? std::round(o.y / b.height) * b.height : o.y};
        setContentOffset(clamp(page));
        if ((d = delegate_.lock())) d->scrollViewDidEndDecelerating(*this);
    }
}

}  // namespace kit
