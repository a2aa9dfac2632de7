/*
 * Recognisers that follow the first touch of each event and turn it into gesture states and action
 * calls. The base class keeps that touch in lastTouch_ for subclasses and turns a cancel in the
 * Possible state into Cancelled. A tap succeeds only when the finger stays within 10 points and
 * lifts with the expected tap count. A long press waits on a main run-loop timer, then reports
 * Began, Changed and Ended. A pinch is driven from outside with two-finger phases.
 */
#include "kit/ui/GestureRecognizer.h"

#include <cmath>

#include "kit/foundation/RunLoop.h"

namespace kit {

void GestureRecognizer::touchesBegan(const Touches& touches) {
    if (!touches.empty()) lastTouch_ = touches.front();
}

void GestureRecognizer::touchesMoved(const Touches& touches) {
    if (!touches.empty()) lastTouch_ = touches.front();
}

void GestureRecognizer::touchesEnded(const Touches& touches) {
    if (!touches.empty()) lastTouch_ = touches.front();
}

void GestureRecognizer::touchesCancelled(const Touches& touches) {
    if (!touches.empty()) lastTouch_ = touches.front();
    if (state_ == State::Possible) state_ = State::Cancelled;
}

void GestureRecognizer::reset() {
    state_ = State::Possible;
}

TapGestureRecognizer::TapGestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void TapGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    start_ = lastTouch_.windowLocation;
    // A touch whose tapCount is above taps_ fails at once: with taps_ 1, the second touch of a
    // double tap has tapCount 2.
    if (lastTouch_.tapCount > taps_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    Point p = lastTouch_.windowLocation;
    // Movement is measured from the touch-down point: a move by 6,8 is exactly 10 and still
    // counts, while 6,9 is about 10.8 and fails.
    if (state() == State::Possible && std::hypot(p.x - start_.x, p.y - start_.y) > 10)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    // The count must match exactly, so a lift with fewer taps than taps_ leaves the recogniser
    // Possible and calls nothing.
    if (state() != State::Possible || lastTouch_.tapCount != taps_) return;
    setState(State::Ended);
    auto keep = shared_from_this();  // an action may remove the recogniser from its view
    auto actions = actions_;
    for (auto& action : actions)
        if (action) action(*this);
}

}  // namespace kit

namespace kit {

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    stopWaiting();
}

void LongPressGestureRecognizer::stopWaiting() {
    if (timer_) RunLoop::main().cancel(timer_);
    timer_ = 0;
}

void LongPressGestureRecognizer::fire() {
    auto keep = shared_from_this();  // an action may remove the recogniser from its view
    auto actions = actions_;
    for (auto& action : actions)
        if (action) action(*this);
}

void LongPressGestureRecognizer::held() {
    // The timer has fired, so its id is cleared first; a touch that failed or was cancelled
    // meanwhile has left the state off Possible, and then nothing fires.
    timer_ = 0;
    if (state() != State::Possible) return;
    setState(State::Began);
    fire();
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    start_ = lastTouch_.windowLocation;
    stopWaiting();
    // The callback holds only a weak pointer, so a pending timer does not keep the recogniser
    // alive; weak_from_this yields the base type, hence the cast.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = RunLoop::main().schedule(duration_, [weak] {
        if (auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock())) self->held();
    });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    Point p = lastTouch_.windowLocation;
    if (state() == State::Possible) {
        if (std::hypot(p.x - start_.x, p.y - start_.y) > movement_) {
            stopWaiting();
            setState(State::Failed);
        }
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
        fire();
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    stopWaiting();
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Ended);
        fire();
    } else if (state() == State::Possible) {
        // Lifting before the timer fired means the press was too short.
        setState(State::Failed);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const Touches& touches) {
    stopWaiting();
    // Read before the base call, which would turn Possible into Cancelled; only a press that had
    // begun reports the cancel to its actions.
    bool began = state() == State::Began || state() == State::Changed;
    GestureRecognizer::touchesCancelled(touches);
    if (began) {
        setState(State::Cancelled);
        fire();
    }
}

void LongPressGestureRecognizer::reset() {
    stopWaiting();
    GestureRecognizer::reset();
}

PinchGestureRecognizer::PinchGestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

Point PinchGestureRecognizer::location(const View* in) const {
    return in ? in->convertPointFrom(midpoint_, nullptr) : midpoint_;
}

void PinchGestureRecognizer::twoFingers(TouchPhase phase, Point windowMidpoint, double scale,
                                        double rotation) {
    // The values are stored before the state and actions so the actions read this event's
    // midpoint, scale and rotation.
    midpoint_ = windowMidpoint;
    scale_ = scale;
    rotation_ = rotation;
    switch (phase) {
        case TouchPhase::Began:
            setState(State::Began);
            break;
        case TouchPhase::Moved:
            setState(State::Changed);
            break;
        case TouchPhase::Ended:
            setState(State::Ended);
            break;
        case TouchPhase::Cancelled:
            setState(State::Cancelled);
            break;
    }
    const auto actions = actions_;
    for (const auto& action : actions) action(*this);
}

}  // namespace kit
