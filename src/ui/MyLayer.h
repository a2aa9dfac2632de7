#pragma once

#include "kit/ui/View.h"

// A small blue pointer: the triangle (0, 0), (0, 10), (5, 10), opaque blue, whatever its size.
class MyLayer : public kit::View {
public:
    explicit MyLayer(kit::Rect frame = {}) : kit::View(frame) {}
    std::string className() const override { return "MyLayer"; }
    void draw(kit::GraphicsContext& context, const kit::Rect& dirty) override;
};
