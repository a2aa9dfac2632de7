// A surface's pixels made ahead on a worker: taken by the next surface of their size, once, and
// drawn into as a surface's own; never waited for when no worker has begun them.
#include "kit/render/RenderSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "support/HeldWorkers.h"

using namespace kit;

namespace {

const Size kPhone{375, 667};

bool allZero(const RenderSurface& surface) {
    const unsigned char* rows = surface.pixels();
    const auto bytes = static_cast<std::size_t>(surface.stride()) * static_cast<std::size_t>(surface.pixelHeight());
    return std::all_of(rows, rows + bytes, [](unsigned char b) { return b == 0; });
}

std::shared_ptr<Window> scene() {
    auto window = std::make_shared<Window>(Rect{0, 0, kPhone.width, kPhone.height});
    auto bar = View::make(Rect{0, 0, kPhone.width, 64.5});
    bar->setBackgroundColor({0.2, 0.5, 0.9, 1});
    window->addSubview(bar);
    auto label = std::make_shared<Label>(Rect{20, 100, 300, 30});
    label->setText("请稍候，正在定位");
    window->addSubview(label);
    return window;
}

}  // namespace

TEST(RenderSurface, TakesThePixelsMadeAheadForItsSizeOnceAndDrawsAsWithItsOwn) {
    RenderSurface::makeAhead({100, 100}, 1);
    RenderSurface::makeAhead(kPhone, 2);  // replaces the first
    ASSERT_TRUE(BackgroundQueue::waitUntilIdle());
    RenderSurface replaced({100, 100}, 1);
    EXPECT_FALSE(replaced.pixelsMadeAhead());
    RenderSurface otherScale(kPhone, 3);  // another size leaves them be
    EXPECT_FALSE(otherScale.pixelsMadeAhead());

    RenderSurface ahead(kPhone, 2);
    EXPECT_TRUE(ahead.pixelsMadeAhead());
    RenderSurface own(kPhone, 2);  // taken once
    EXPECT_FALSE(own.pixelsMadeAhead());
    ASSERT_EQ(ahead.pixelWidth(), own.pixelWidth());
    ASSERT_EQ(ahead.pixelHeight(), own.pixelHeight());
    ASSERT_EQ(ahead.stride(), own.stride());
    // A new surface is clear, as cairo makes one.
    EXPECT_TRUE(allZero(ahead));
    EXPECT_TRUE(allZero(own));

    auto window = scene();
    ahead.draw(*window);
    own.draw(*window);
    EXPECT_EQ(ahead.bitmap().rgba, own.bitmap().rgba);
}

TEST(RenderSurface, MakesItsOwnPixelsWhenNoWorkerHasBegunThoseMadeAhead) {
    {
        testsupport::HeldWorkers held;
        RenderSurface::makeAhead(kPhone, 2);
        RenderSurface surface(kPhone, 2);  // with every worker busy: made at once, not waited for
        EXPECT_FALSE(surface.pixelsMadeAhead());
        EXPECT_TRUE(allZero(surface));
    }
    // The task the workers come to later makes nothing that a surface could take.
    RenderSurface later(kPhone, 2);
    EXPECT_FALSE(later.pixelsMadeAhead());
}
