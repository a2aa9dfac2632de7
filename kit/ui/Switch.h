#pragma once

#include "kit/ui/Control.h"

namespace kit {

// An on/off switch (51 x 31). A tap flips it and sends ValueChanged.
class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    std::string className() const override { return "Switch"; }
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(Color c) { onTint_ = c; }
    void touchesEnded(const Touches& touches) override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    bool on_ = false;
    Color onTint_ = Color::rgb(76, 217, 100);
};

}  // namespace kit
