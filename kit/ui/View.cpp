/*
 * A view keeps its frame as position_ plus bounds_. Subviews are held by shared pointers; the
 * superview, window and controller are reached weakly or by walking up the chain. Points convert
 * between views by mapping up to the top of the chain, then down to the target, each step applying
 * bounds origin, transform and position. Layout and display are dirty flags set here and consumed
 * by layoutIfNeeded and the renderer. Touches a view does not handle go to its superview, and
 * first-responder status lives in the Window.
 */
#include "kit/ui/View.h"

#include <algorithm>
#include <typeinfo>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Window.h"

namespace kit {

Point Touch::location(const View* in) const {
    // A null view means window coordinates, which the touch already holds.
    return in ? in->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocation(const View* in) const {
    return in ? in->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

View::View() = default;

View::View(Rect frame) : position_(frame.origin), bounds_({0, 0}, frame.size) {}

View::~View() {
    // Subviews still held elsewhere lose their back-reference at once.
    for (auto& sub : subviews_) sub->superview_.reset();
}

// --- Geometry ------------------------------------------------------------------------------

Rect View::frame() const {
    return {position_, bounds_.size};
}

// Only a change of size marks layout and display and resizes subviews. Moving alone does neither.
void View::setFrame(const Rect& frame) {
    Size old = bounds_.size;
    position_ = frame.origin;
    bounds_.size = frame.size;
    if (old != frame.size) {
        needsLayout_ = true;
        needsDisplay_ = true;
        if (autoresizesSubviews_) resizeSubviews(old);
    }
}

void View::setBounds(const Rect& bounds) {
    Size old = bounds_.size;
    Point c = center();
    bounds_ = bounds;
    // Keeps the centre fixed. At position (0,0) and size 100×100 the centre is (50,50); bounds of
    // 60×60 move position_ to (20,20). A new bounds origin only shifts the contents.
    position_ = {c.x - bounds.size.width / 2, c.y - bounds.size.height / 2};
    if (old != bounds.size) {
        needsLayout_ = true;
        needsDisplay_ = true;
        if (autoresizesSubviews_) resizeSubviews(old);
    }
}

Point View::center() const {
    return {position_.x + bounds_.size.width / 2, position_.y + bounds_.size.height / 2};
}

void View::setCenter(Point c) {
    position_ = {c.x - bounds_.size.width / 2, c.y - bounds_.size.height / 2};
}

namespace {
// Shares `delta` among the flexible parts in proportion to their current lengths (evenly when they
// are all zero), as the autoresizing masks of the platform do.
void distribute(double delta, bool f0, bool f1, bool f2, double& a, double& b, double& c) {
    int n = int(f0) + int(f1) + int(f2);
    // Worked case: delta 30 with a flexible left margin of 10 and a width of 20 gives a total of
    // 30, so left grows by 10 and width by 20. The fixed part is untouched.
    if (n == 0 || delta == 0) return;
    double total = (f0 ? a : 0) + (f1 ? b : 0) + (f2 ? c : 0);
    auto share = [&](bool f, double v) {
        if (!f) return 0.0;
        return total > 0 ? delta * v / total : delta / n;
    };
    double da = share(f0, a), db = share(f1, b), dc = share(f2, c);
    a += da;
    b += db;
    c += dc;
}
}  // namespace

void View::resizeSubviews(Size oldSize) {
    Size now = bounds_.size;
    for (auto& sub : subviews_) {
        unsigned m = sub->autoresizingMask_;
        if (m == kAutoresizingNone) continue;
        Rect f = sub->frame();
        // The right margin is measured against the old width: at old width 100, x 10 and width 80
        // leave 10 on the right. The right and bottom margins only absorb shares; the new frame is
        // built from the other two.
        double left = f.x(), width = f.width(), right = oldSize.width - f.maxX();
        distribute(now.width - oldSize.width, m & kFlexibleLeftMargin, m & kFlexibleWidth,
                   m & kFlexibleRightMargin, left, width, right);
        double top = f.y(), height = f.height(), bottom = oldSize.height - f.maxY();
        distribute(now.height - oldSize.height, m & kFlexibleTopMargin, m & kFlexibleHeight,
                   m & kFlexibleBottomMargin, top, height, bottom);
        // setFrame on the subview may in turn resize that subview's own subviews.
        sub->setFrame({left, top, width, height});
    }
}

// --- Hierarchy -----------------------------------------------------------------------------

void View::detachFromSuperview() {
    // Unlinks the view without any superview or window callbacks. Callers send those.
    auto parent = superview_.lock();
    if (!parent) return;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; });
    auto keep = shared_from_this();  // the list may hold the last reference
    if (it != list.end()) list.erase(it);
    superview_.reset();
    parent->needsLayout_ = true;
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    // Ignores null and self. When the view already has this superview, it is only reordered,
    // without hooks.
    if (!view || view.get() == this) return;
    Window* oldWindow = view->window();
    bool sameParent = view->superview() == this;
    if (!sameParent) view->willMoveToSuperview(this);
    if (oldWindow && !sameParent) oldWindow->viewWillLeave(view.get());
    view->detachFromSuperview();
    // An index past the end appends, so the view becomes frontmost.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = weak_from_this();
    view->needsLayout_ = true;
    needsLayout_ = true;
    if (!sameParent) {
        view->didMoveToSuperview();
        // The window is compared after insertion. Only a change tells the whole subtree, top down.
        if (window() != oldWindow) view->notifyMovedToWindow();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view) return;
    // Re-adding a subview moves it to the front.
    std::size_t count = subviews_.size() - (view->superview() == this ? 1 : 0);
    insertSubview(view, count);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    insertNextTo(view, sibling, 0);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    insertNextTo(view, sibling, 1);
}

void View::insertNextTo(const std::shared_ptr<View>& view, const View* sibling, std::size_t after) {
    // after 0 places the view below the sibling, 1 above it. A sibling not found puts it in front.
    if (!view || view.get() == sibling) return;
    auto indexOf = [&] {
        auto it = std::find_if(subviews_.begin(), subviews_.end(),
                               [&](const auto& v) { return v.get() == sibling; });
        return it == subviews_.end() ? subviews_.size()
                                     : static_cast<std::size_t>(it - subviews_.begin()) + after;
    };
    if (view->superview() == this) {
        // A move within the same superview: no superview or window callbacks.
        auto keep = view;
        // Erased before the sibling's index is looked up, so the index counts the list without the
        // view.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        std::size_t index = std::min(indexOf(), subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
        return;
    }
    insertSubview(view, indexOf());
}

void View::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    // Keeps the view alive through the detach, which may drop the last owning reference.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) oldWindow->viewWillLeave(this);
    detachFromSuperview();
    didMoveToSuperview();
    // The subtree's didMoveToWindow runs with the view already out of the window.
    if (oldWindow) notifyMovedToWindow();
}

void View::bringSubviewToFront(const View* view) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // The last subview is drawn last and hit-tested first, so the end of the list is the front.
    std::rotate(it, it + 1, subviews_.end());
}

void View::sendSubviewToBack(const View* view) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    std::rotate(subviews_.begin(), it, it + 1);
}

View* View::superview() const {
    return superview_.lock().get();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // The default tag is 0, so asking for 0 usually returns this view itself.
    if (tag_ == tag) return shared_from_this();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview())
        if (v == ancestor) return true;
    return false;
}

Window* View::window() const {
    const View* top = this;
    while (View* up = top->superview()) top = up;
    // Null when the top of the chain is not a Window.
    return dynamic_cast<Window*>(const_cast<View*>(top));
}

ViewController* View::viewController() const {
    return controller_.lock().get();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterates over a copy, so a hook that changes the subviews does not disturb the walk.
    auto subs = subviews_;
    for (auto& sub : subs) sub->notifyMovedToWindow();
}

// --- Coordinates ---------------------------------------------------------------------------

Point View::pointInSuperview(Point p) const {
    // Takes off the bounds origin, turns about the centre of the bounds size, then adds the
    // position. With bounds origin (0,50) and position (10,10), the point (0,60) goes to (0,10)
    // and then to (10,20).
    Point q{p.x - bounds_.origin.x, p.y - bounds_.origin.y};
    if (!transform_.isIdentity()) {
        const Point middle{bounds_.size.width / 2, bounds_.size.height / 2};
        const Point turned = transform_.apply({q.x - middle.x, q.y - middle.y});
        q = {turned.x + middle.x, turned.y + middle.y};
    }
    return {q.x + position_.x, q.y + position_.y};
}

Point View::pointFromSuperview(Point p) const {
    Point q{p.x - position_.x, p.y - position_.y};
    if (!transform_.isIdentity()) {
        const Point middle{bounds_.size.width / 2, bounds_.size.height / 2};
        // Undoes the mapping with the inverse transform, in the reverse order.
        const Point turned = transform_.inverted().apply({q.x - middle.x, q.y - middle.y});
        q = {turned.x + middle.x, turned.y + middle.y};
    }
    return {q.x + bounds_.origin.x, q.y + bounds_.origin.y};
}

namespace {
// Into the top of the chain (the window for views in one).
Point toTop(const View* v, Point p) {
    // The topmost view's own mapping is never applied: its coordinates are the result, and for a
    // window they are window coordinates.
    for (; v && v->superview(); v = v->superview()) p = v->pointInSuperview(p);
    return p;
}

Point fromTop(const View* v, Point p) {
    std::vector<const View*> chain;
    // Collected bottom up, then applied top down.
    for (; v && v->superview(); v = v->superview()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}

bool turnedOnTheWay(const View* v) {
    for (; v && v->superview(); v = v->superview())
        if (!v->transform().isIdentity()) return true;
    return false;
}

// The smallest rectangle around the four corners of `r` carried by `convert`.
template <class Convert>
Rect aroundCorners(const Rect& r, Convert convert) {
    const Point corners[] = {convert(Point{r.minX(), r.minY()}), convert(Point{r.maxX(), r.minY()}),
                             convert(Point{r.minX(), r.maxY()}), convert(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

Point View::convertPoint(Point p, const View* to) const {
    // A null target returns top coordinates unchanged, since fromTop walks no chain.
    return fromTop(to, toTop(this, p));
}

Point View::convertPointFrom(Point p, const View* from) const {
    return fromTop(this, toTop(from, p));
}

// A rectangle through a turned view comes out as the rectangle around its turned corners.
Rect View::convertRect(const Rect& r, const View* to) const {
    if (turnedOnTheWay(this) || turnedOnTheWay(to))
        return aroundCorners(r, [&](Point p) { return convertPoint(p, to); });
    // With no transform on either chain, only the origin moves and the size carries over.
    return {convertPoint(r.origin, to), r.size};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    if (turnedOnTheWay(this) || turnedOnTheWay(from))
        return aroundCorners(r, [&](Point p) { return convertPointFrom(p, from); });
    return {convertPointFrom(r.origin, from), r.size};
}

// --- Layout --------------------------------------------------------------------------------

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before layoutSubviews runs, so a layoutSubviews that marks the view again leaves
        // the flag set for the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto subs = subviews_;
    // A copy, so layout that adds or removes subviews does not disturb the walk.
    for (auto& sub : subs) sub->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    // The current size is the proposal and the position is kept.
    Size s = sizeThatFits(bounds_.size);
    setFrame({position_, s});
}

// --- Drawing -------------------------------------------------------------------------------

void View::draw(GraphicsContext&, const Rect&) {}

bool View::drawsWithinBounds() const {
    // True only for an instance of View itself. Subclasses report false unless they override it.
    return typeid(*this) == typeid(View);
}

// --- Events --------------------------------------------------------------------------------

View* View::hitTest(Point p) {
    // pointInside is checked before subviews, so parts of a subview outside its superview's bounds
    // are never hit.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        // The point is carried into the subview's bounds coordinates before it is tested there.
        if (View* hit = sub->hitTest(sub->pointFromSuperview(p))) return hit;
    }
    return this;
}

bool View::pointInside(Point p) const {
    return bounds_.contains(p);
}

// Unhandled touches travel up the chain of superviews, as on the platform.
void View::touchesBegan(const Touches& touches) {
    if (View* up = superview()) up->touchesBegan(touches);
}
void View::touchesMoved(const Touches& touches) {
    if (View* up = superview()) up->touchesMoved(touches);
}
void View::touchesEnded(const Touches& touches) {
    if (View* up = superview()) up->touchesEnded(touches);
}
void View::touchesCancelled(const Touches& touches) {
    if (View* up = superview()) up->touchesCancelled(touches);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer already on the view is not added or attached again.
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->attach(weak_from_this());
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attach({});
    recognizers_.erase(it);
}

// --- Responder -----------------------------------------------------------------------------

bool View::becomeFirstResponder() {
    Window* w = window();
    if (!w || !canBecomeFirstResponder()) return false;
    // The window decides whether this view takes over from the current first responder.
    return w->makeFirstResponder(this);
}

bool View::resignFirstResponder() {
    Window* w = window();
    // A view that is not first responder has nothing to give up and reports success.
    if (!w || w->firstResponder() != this) return true;
    w->clearFirstResponder(this);
    return true;
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

bool View::endEditing() {
    Window* w = window();
    if (!w) return true;
    View* responder = w->firstResponder();
    // A first responder outside this view's subtree, or none, counts as success. The view itself
    // counts as inside.
    if (!responder || !responder->isDescendantOf(this)) return true;
    return responder->resignFirstResponder();
}

// --- Animation -----------------------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion, double delay) {
    if (delay > 0) {
        // What a person sees of a delayed animation: nothing moves until the delay has passed.
        RunLoop::main().schedule(delay, [changes, duration, completion = std::move(completion)]() mutable {
            // Runs again with no delay once it has passed. The changes and completion are carried
            // along.
            animate(duration, changes, std::move(completion));
        });
        return;
    }
    if (changes) changes();
    if (!completion) return;
    // A negative duration is treated as 0, so completion runs on the next turn of the run loop.
    RunLoop::main().schedule(std::max(0.0, duration),
                             [completion = std::move(completion)] { completion(true); });
}

}  // namespace kit
