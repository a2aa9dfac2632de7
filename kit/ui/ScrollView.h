#pragma once

#include <memory>

#include "kit/ui/View.h"

namespace kit {

class ScrollView;

// The colour of the scroll indicators: dark on light content (Default, Black) or White on dark.
enum class ScrollViewIndicatorStyle { Default, Black, White };

// Told about scrolling; held weakly. Every method has a default.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
};

// A view whose bounds origin is the content offset. Dragging moves the offset within the content
// (no bounce); paging snaps to whole pages of the bounds size when the finger lifts. Zooming scales
// the delegate's zoom view's frame and the content size. Like the phone's, it clips its content to
// its bounds unless told otherwise: rows scrolled up never draw over a bar above the list.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(Rect frame);
    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    // Moves the offset as asked (not clamped, as on the phone) and tells the delegate.
    virtual void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e) { inset_ = e; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }

    double zoomScale() const { return zoom_; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }
    bool isDragging() const { return dragging_; }

    // The offsets the content allows (insets included).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls by a distance within the allowed offsets (the shell's mouse wheel).
    void scrollBy(double dx, double dy);
    // Scrolls as little as needed to show `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated = false);

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

    // Two fingers: whether the delegate gives a view to zoom, and the pinch itself (fed by the
    // window). The zoom follows the fingers' spread from where they came down, within the zoom
    // limits, and the point of the content under their midpoint stays under it.
    bool canZoom();
    void pinch(TouchPhase phase, Point windowMidpoint, double scale);

protected:
    Point clamp(Point offset) const;
    // Ends the drag under way, if any: tells the delegate and snaps to a page.
    void endDragging();
    bool moved_ = false;  // the current touch has dragged the content

private:
    Size contentSize_;
    EdgeInsets inset_;
    bool paging_ = false, scrollEnabled_ = true, bounces_ = true, showsH_ = true, showsV_ = true,
         scrollsToTop_ = true;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    double zoom_ = 1, minZoom_ = 1, maxZoom_ = 1;
    Size unzoomedSize_;
    bool dragging_ = false;
    Point touchStart_, offsetStart_;
    double pinchStartZoom_ = 1;
    Point pinchAnchor_;  // the fingers' midpoint as a fraction of the zoomed view's size
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace kit
