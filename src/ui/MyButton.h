#pragma once

#include <memory>

#include "kit/ui/Button.h"

// A button with a 25-point image above its centred title, placed from the button's own size.
class MyButton : public kit::Button {
public:
    explicit MyButton(kit::Rect frame);
    static std::shared_ptr<MyButton> make(kit::Rect frame) { return std::make_shared<MyButton>(frame); }
    std::string className() const override { return "MyButton"; }

    // Both ignore the content rectangle they are given: the layout follows the frame alone.
    kit::Rect imageRectForContentRect(const kit::Rect& contentRect) const override;
    kit::Rect titleRectForContentRect(const kit::Rect& contentRect) const override;
};
