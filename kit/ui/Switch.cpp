/*
 * A fixed-size on/off switch that flips and sends ValueChanged when a tracked touch ends inside it
 * while enabled; setOn itself only redraws.
 */
#include "kit/ui/Switch.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

Switch::Switch(Rect frame) : Control(Rect{frame.origin, {51, 31}}) {}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const Touches& touches) {
    bool inside = isTracking() && !touches.empty() && touchIsInside(touches.front());
    if (inside && isEnabled()) {
        setOn(!on_);
        sendActions(ControlEvent::ValueChanged);
    }
    Control::touchesEnded(touches);
}

void Switch::draw(GraphicsContext& c, const Rect&) {
    Rect b = bounds();
    double r = b.height() / 2;
    c.setFillColor(on_ ? onTint_ : Color::white(0.9));
    c.fillRoundedRect(b, r);
    // The knob's diameter is the height minus 3: at 31 high it is 28, at x 1.5 when off and 21.5
    // when on.
    Rect knob{on_ ? b.maxX() - b.height() + 1.5 : b.x() + 1.5, b.y() + 1.5, b.height() - 3, b.height() - 3};
    c.setFillColor(Color::whiteColor());
    c.fillEllipse(knob);
    c.setStrokeColor(Color::white(0.8));
    c.setLineWidth(0.5);
    c.strokeEllipse(knob);
}

}  // namespace kit
