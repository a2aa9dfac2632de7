#include "kit/ui/GestureRecognizer.h"

#include <cmath>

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
    if (lastTouch_.tapCount > taps_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    Point p = lastTouch_.windowLocation;
    if (state() == State::Possible && std::hypot(p.x - start_.x, p.y - start_.y) > 10)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (state() != State::Possible || lastTouch_.tapCount != taps_) return;
    setState(State::Ended);
    auto keep = shared_from_this();  // an action may remove the recogniser from its view
    auto actions = actions_;
    for (auto& action : actions)
        if (action) action(*this);
}

}  // namespace kit
