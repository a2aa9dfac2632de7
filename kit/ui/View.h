#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

namespace kit {

class GraphicsContext;  // kit/ui/GraphicsContext.h: the 2D context a view draws into
class GestureRecognizer;
class ViewController;
class View;
class Window;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger. Locations are kept in window coordinates; location(in) converts.
struct Touch {
    Point windowLocation;
    Point previousWindowLocation;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    double timestamp = 0;
    std::weak_ptr<View> view;  // the view the touch began in
    Point location(const View* in) const;
    Point previousLocation(const View* in) const;
};
using Touches = std::vector<Touch>;

// Autoresizing: which margins and sizes follow the superview when its size changes.
enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kFlexibleLeftMargin = 1u << 0,
    kFlexibleWidth = 1u << 1,
    kFlexibleRightMargin = 1u << 2,
    kFlexibleTopMargin = 1u << 3,
    kFlexibleHeight = 1u << 4,
    kFlexibleBottomMargin = 1u << 5,
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Left, TopLeft };

// The base of every visible thing. Views are shared; the superview owns its subviews and every
// back-reference (superview, controller) is weak.
class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // For the test driver and the renderer: the kind of view ("View", "Label", "Button", ...)
    // and the text a person reads on it (empty for plain views).
    virtual std::string className() const { return "View"; }
    virtual std::string visibleText() const { return {}; }

    // --- Geometry ------------------------------------------------------------------------
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    // Turns (or otherwise maps) the view about its centre when it is drawn, hit-tested and when
    // points are converted through it. frame() stays the rectangle before the transform.
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform) { transform_ = transform; }
    // A point of this view's bounds in its superview's coordinates, and back.
    Point pointInSuperview(Point p) const;
    Point pointFromSuperview(Point p) const;

    // --- Appearance ----------------------------------------------------------------------
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color c) { backgroundColor_ = c; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c) { clipsToBounds_ = c; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c) { borderColor_ = c; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    // While a finger is on an exclusive-touch view, the window gives a second finger to no one.
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    // --- Hierarchy -----------------------------------------------------------------------
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    View* superview() const;
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    bool isDescendantOf(const View* ancestor) const;
    // The window at the top of this view's chain, if it is in one.
    Window* window() const;
    // The controller whose root view this is (set by ViewController).
    ViewController* viewController() const;
    void setViewController(const std::weak_ptr<ViewController>& controller) { controller_ = controller; }

    // --- Coordinates (nullptr = window coordinates) ---------------------------------------
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;

    // --- Layout --------------------------------------------------------------------------
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (if needed) and then its subviews, depth first.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // --- Drawing -------------------------------------------------------------------------
    // Custom content in the view's own bounds coordinates; background, border and subviews are
    // drawn by the renderer around it.
    virtual void draw(GraphicsContext& context, const Rect& dirty);
    // Whether draw() paints only within the bounds, so that the renderer may leave it out where
    // views drawn later hide the bounds wholly. A plain view draws nothing at all.
    virtual bool drawsWithinBounds() const;
    // A rectangle (bounds coordinates) that draw() paints opaquely where it lies within the bounds,
    // every pixel but those along its edges, where a picture scaled to the pixels it lands on fades
    // into its surroundings over a pixel or so: what lies under it is hidden. None when not known.
    virtual std::optional<Rect> opaqueContentRect() const { return std::nullopt; }
    // Called by the renderer, before it draws a frame, on each view that will draw in it, with a
    // context placed as draw() will find it (nothing drawn into it shows): the view may start work
    // the frame needs, such as its pictures' decoding (GraphicsContext::prepareImage).
    virtual void willDraw(GraphicsContext& context) { (void)context; }
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // --- Events --------------------------------------------------------------------------
    // Point in own bounds coordinates. Hidden, transparent (alpha < 0.01) or non-interactive
    // views are skipped; the later sibling wins.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const;
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- Responder -----------------------------------------------------------------------
    virtual bool canBecomeFirstResponder() const { return false; }
    // Text inputs bring the keyboard up while they are first responder.
    virtual bool isTextInput() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Asks the first responder inside this view to resign (endEditing:).
    bool endEditing();

    // --- Hooks ---------------------------------------------------------------------------
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // --- Animation -----------------------------------------------------------------------
    // Applies `changes` at once (the end state) and calls `completion(true)` after `duration`
    // seconds on the run loop's clock (next turn for 0). With a `delay` the changes are applied
    // when it has passed (the views keep their looks until then) and completion follows `duration`
    // later.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {}, double delay = 0);

protected:
    // Called after the frame's size changed: resizes subviews by their autoresizing masks.
    virtual void resizeSubviews(Size oldSize);

private:
    void detachFromSuperview();
    void notifyMovedToWindow();
    void insertNextTo(const std::shared_ptr<View>& view, const View* sibling, std::size_t after);

    Point position_;  // frame origin before any change of bounds size
    Rect bounds_;
    AffineTransform transform_;
    Color backgroundColor_ = Color::clear();
    double alpha_ = 1;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool exclusiveTouch_ = false;
    unsigned autoresizingMask_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<ViewController> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

    friend class Window;
};

}  // namespace kit
