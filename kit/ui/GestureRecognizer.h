#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// Watches the touches that reach its view (or the view's subviews) beside the view itself. The
// window feeds it; when it recognises, it runs its actions and the view's own touches are cancelled
// (cancelsTouchesInView). Recognisers on a superview stay out of a control's taps, so a button
// inside a tappable view still works.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    virtual ~GestureRecognizer() = default;

    View* view() const { return view_.lock().get(); }
    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // Where the current (or last) touch is, in `in`'s coordinates (nullptr = window).
    Point locationInView(const View* in) const { return lastTouch_.location(in); }

    // Fed by the window for each touch that begins on the view or inside it.
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    // Back to Possible before the next touch.
    virtual void reset();

protected:
    void setState(State s) { state_ = s; }
    Touch lastTouch_;

private:
    friend class View;
    void attach(std::weak_ptr<View> view) { view_ = std::move(view); }
    std::weak_ptr<View> view_;
    State state_ = State::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

// A tap (or a run of `numberOfTapsRequired` taps) that moves less than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using Action = std::function<void(TapGestureRecognizer&)>;
    explicit TapGestureRecognizer(Action action = {});
    static std::shared_ptr<TapGestureRecognizer> make(Action action = {}) {
        return std::make_shared<TapGestureRecognizer>(std::move(action));
    }

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

private:
    std::vector<Action> actions_;
    int taps_ = 1;
    Point start_;
};

// A finger held still for `minimumPressDuration` seconds (on the run loop's clock). The actions run
// when it begins (state Began), for each move after that (Changed) and when the finger lifts (Ended)
// or the touch is cancelled (Cancelled). Moving more than `allowableMovement` points before it
// begins fails it.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using Action = std::function<void(LongPressGestureRecognizer&)>;
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;
    static std::shared_ptr<LongPressGestureRecognizer> make(Action action = {}) {
        return std::make_shared<LongPressGestureRecognizer>(std::move(action));
    }

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double seconds) { duration_ = seconds < 0 ? 0 : seconds; }
    double allowableMovement() const { return movement_; }
    void setAllowableMovement(double points) { movement_ = points; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void reset() override;

private:
    void held();
    void stopWaiting();
    void fire();
    std::vector<Action> actions_;
    double duration_ = 0.5;
    double movement_ = 10;
    Point start_;
    std::uint64_t timer_ = 0;
};

// Two fingers pinching and turning. The window feeds it two-finger gestures over its view (the
// shell's touchpad pinch or Ctrl+wheel, the test driver's two touches): `scale` is the fingers'
// spread relative to where they came down, `rotation` their turn in radians since then (clockwise
// positive), `location` their midpoint. The actions run when it begins (Began), on every change
// (Changed) and at the end (Ended or Cancelled).
class PinchGestureRecognizer : public GestureRecognizer {
public:
    using Action = std::function<void(PinchGestureRecognizer&)>;
    explicit PinchGestureRecognizer(Action action = {});
    static std::shared_ptr<PinchGestureRecognizer> make(Action action = {}) {
        return std::make_shared<PinchGestureRecognizer>(std::move(action));
    }

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    double scale() const { return scale_; }
    double rotation() const { return rotation_; }
    // The midpoint of the two fingers in `in`'s coordinates (nullptr = window).
    Point location(const View* in) const;

    // Fed by the window.
    void twoFingers(TouchPhase phase, Point windowMidpoint, double scale, double rotation);

private:
    std::vector<Action> actions_;
    double scale_ = 1;
    double rotation_ = 0;
    Point midpoint_;
};

}  // namespace kit
