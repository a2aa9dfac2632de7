#pragma once

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageView.h"

// The scanners' frame picture: drawn at its own size from the view's top-left corner, whatever the
// view's width (kit's content modes that keep the size centre the picture along one side).
class TopLeftImageView : public kit::ImageView {
public:
    using kit::ImageView::ImageView;

    void draw(kit::GraphicsContext& context, const kit::Rect&) override {
        if (const auto& picture = image())
            context.drawImage(*picture, kit::Rect(bounds().origin, picture->size()),
                              kit::ContentMode::ScaleToFill);
    }
};
