/*
 * Turns touches into control events and runs the actions registered for each event. touchesBegan
 * starts tracking and highlights the control, touchesMoved keeps the highlight in step with
 * whether the finger is inside, and touchesEnded or touchesCancelled stop tracking, clear the
 * highlight and send one closing event. Setting the enabled, selected or highlighted flag changes
 * state() and asks for a new layout and display.
 */
#include "kit/ui/Control.h"

namespace kit {

void Control::addAction(ControlEvent event, std::function<void()> action) {
    if (action) actions_[event].push_back(std::move(action));
}

void Control::removeActions(ControlEvent event) {
    actions_.erase(event);
}

bool Control::hasActions(ControlEvent event) const {
    auto it = actions_.find(event);
    return it != actions_.end() && !it->second.empty();
}

void Control::sendActions(ControlEvent event) {
    auto it = actions_.find(event);
    if (it == actions_.end()) return;
    auto keep = shared_from_this();  // an action may remove the control from its screen
    // The copy lets an action add or remove actions without disturbing this loop.
    auto actions = it->second;
    for (auto& action : actions) action();
}

void Control::setEnabled(bool e) {
    enabled_ = e;
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::setSelected(bool s) {
    selected_ = s;
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsLayout();
    setNeedsDisplay();
}

unsigned Control::state() const {
    unsigned s = kControlStateNormal;
    if (highlighted_) s |= kControlStateHighlighted;
    if (!enabled_) s |= kControlStateDisabled;
    if (selected_) s |= kControlStateSelected;
    return s;
}

View* Control::hitTest(Point p) {
    if (!enabled_) return nullptr;
    return View::hitTest(p);
}

bool Control::touchIsInside(const Touch& touch) const {
    Point p = touch.location(this);
    // Negative insets grow the bounds by 70 on each side: bounds 0,0,100,40 accept points from
    // -70,-70 up to 170,110.
    return bounds().insetBy(-70, -70).contains(p);
}

void Control::touchesBegan(const Touches& touches) {
    if (touches.empty() || !enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touches& touches) {
    if (touches.empty() || !tracking_) return;
    setHighlighted(touchIsInside(touches.front()));
}

void Control::touchesEnded(const Touches& touches) {
    if (touches.empty() || !tracking_) return;
    tracking_ = false;
    // The highlight is cleared even when the control was disabled mid-touch; only the closing
    // action is skipped.
    setHighlighted(false);
    if (!enabled_) return;
    sendActions(touchIsInside(touches.front()) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const Touches&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchCancel);
}

}  // namespace kit
