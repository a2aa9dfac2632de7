/*
 * Draws the base view first, then fills a fixed 5-by-10 triangle at the top-left in opaque blue,
 * whatever the view's size.
 */
#include "ui/MyLayer.h"

#include "kit/ui/GraphicsContext.h"

void MyLayer::draw(kit::GraphicsContext& context, const kit::Rect& dirty) {
    kit::View::draw(context, dirty);
    context.setFillColor(kit::Color{0, 0, 1, 1});
    context.beginPath();
    context.moveTo({0, 0});
    context.lineTo({0, 10});
    context.lineTo({5, 10});
    context.closePath();
    context.fillPath();
}
