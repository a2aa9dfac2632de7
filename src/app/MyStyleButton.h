#pragma once

#include <string>

#include "kit/ui/Button.h"

// The big buttons of the home tab's strip: the picture above the caption, both centred at fixed
// heights whatever the button's height.
class MyStyleButton : public kit::Button {
public:
    MyStyleButton() : kit::Button(kit::ButtonType::Custom) {}
    explicit MyStyleButton(kit::Rect frame) : kit::Button(frame, kit::ButtonType::Custom) {}
    std::string className() const override { return "MyStyleButton"; }

    kit::Rect imageRectForContentRect(const kit::Rect& contentRect) const override;
    kit::Rect titleRectForContentRect(const kit::Rect& contentRect) const override;
};
