#pragma once

#include <memory>

#include "kit/ui/Button.h"

// The venue cell's button: a 36-point image centred near the top, the title in a strip below it.
class MyMainButton : public kit::Button {
public:
    explicit MyMainButton(kit::Rect frame = {}) : kit::Button(frame) {}
    std::string className() const override { return "MyMainButton"; }

    kit::Rect imageRectForContentRect(const kit::Rect& contentRect) const override;
    kit::Rect titleRectForContentRect(const kit::Rect& contentRect) const override;
};
