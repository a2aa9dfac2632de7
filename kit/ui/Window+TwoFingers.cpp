// The window's two-finger gestures: pinches and turns, for the recognisers that want them and for
// the scroll views that zoom.
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

namespace kit {

void Window::sendPinch(TouchPhase phase, Point midpoint, double scale, double rotation) {
    if (phase == TouchPhase::Began) {
        pinchers_.clear();
        pinchScroll_.reset();
        pinching_ = false;
        if (touching_) {
            // The finger on an exclusive-touch view keeps its touch; the second goes to no one.
            auto touched = touch_.view.lock();
            if (touched && touched->isExclusiveTouch()) return;
            touch_.phase = TouchPhase::Cancelled;
            deliver(TouchPhase::Cancelled);
            touching_ = false;
        }
        View* hit = hitTest(midpoint);
        if (!hit) return;
        for (View* v = hit; v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                auto pinch = std::dynamic_pointer_cast<PinchGestureRecognizer>(r);
                if (pinch && pinch->isEnabled()) pinchers_.push_back(pinch);
            }
        }
        if (pinchers_.empty()) {
            for (View* v = hit; v; v = v->superview()) {
                auto* scroll = dynamic_cast<ScrollView*>(v);
                if (scroll && scroll->canZoom()) {
                    pinchScroll_ = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
                    break;
                }
            }
        }
        pinching_ = true;
    }
    if (!pinching_) return;
    const auto pinchers = pinchers_;
    for (const auto& weak : pinchers)
        if (auto r = weak.lock()) r->twoFingers(phase, midpoint, scale, rotation);
    if (auto scroll = pinchScroll_.lock()) scroll->pinch(phase, midpoint, scale);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        pinching_ = false;
        pinchers_.clear();
        pinchScroll_.reset();
    }
}

}  // namespace kit
