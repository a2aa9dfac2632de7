#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/render/RenderSurface.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Window.h"

namespace kit::testing_frames {

// The frame of `root` at `scale`, with what is hidden left out (and the known colours followed) or
// without.
inline Bitmap render(View& root, double scale, bool skips) {
    Renderer::setSkipsHiddenDrawing(skips);
    RenderSurface surface(root.bounds().size, scale);
    surface.draw(root);
    Renderer::setSkipsHiddenDrawing(true);
    return surface.bitmap();
}

// A plain view at `frame` in `colour`, added to `parent`.
inline std::shared_ptr<View> box(View& parent, Rect frame, Color colour) {
    auto view = View::make(frame);
    view->setBackgroundColor(colour);
    parent.addSubview(view);
    return view;
}

// A white page filling a 100 x 100 window, with what `build` puts on it: at 1x, 2x and 3x the
// frame matches the one drawn view by view, fresh and in a kept surface after the view `build`
// returns took `changed` and the page `pageChanged` as their colours.
inline void expectPageFramesMatch(const std::function<std::shared_ptr<View>(View& page)>& build,
                                  Color changed, Color pageChanged) {
    for (double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        auto window = View::make<Window>(Rect{0, 0, 100, 100});
        auto page = box(*window, {0, 0, 100, 100}, Color::whiteColor());
        auto changing = build(*page);
        window->layoutIfNeeded();
        EXPECT_EQ(render(*window, scale, false).rgba == render(*window, scale, true).rgba, true);
        RenderSurface kept(window->bounds().size, scale);
        kept.draw(*window);
        changing->setBackgroundColor(changed);
        page->setBackgroundColor(pageChanged);
        kept.draw(*window);
        EXPECT_EQ(kept.bitmap().rgba == render(*window, scale, false).rgba, true);
    }
}

}  // namespace kit::testing_frames
