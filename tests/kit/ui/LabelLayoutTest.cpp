// A label keeps its laid-out text and its measured size from frame to frame; whatever changes how
// the text is laid out shows in the next frame, and in the size that fits, exactly as on a label
// made with it from the start.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/render/Renderer.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

using namespace kit;

TEST(LabelLayout, EveryChangeToTheLayoutShowsInTheNextFrame) {
    struct Case {
        const char* name;
        std::function<void(Label&)> change;
    } cases[] = {
        {"text", [](Label& l) { l.setText("未实名认证 138****8000"); }},
        {"font", [](Label& l) { l.setFont(Font::boldSystemFont(20)); }},
        {"alignment", [](Label& l) { l.setTextAlignment(TextAlignment::Right); }},
        {"lines", [](Label& l) { l.setNumberOfLines(0); }},
        {"line breaks", [](Label& l) { l.setLineBreakMode(LineBreakMode::CharWrap); }},
        {"width",
         [](Label& l) {
             l.setFrame({3.5, 10.25, 60, 60});
         }},
        {"runs",
         [](Label& l) {
             l.setAttributedText({{"电话：", Font::systemFont(15), Color::black()},
                                  {"400-123-4567", Font::systemFont(15), Color::red()}});
         }},
        {"runs back to plain text",
         [](Label& l) {
             l.setAttributedText({{"网址：", Font::systemFont(15), Color::rgb(25, 145, 255)}});
             l.setText("网址：");
         }},
        {"place only",
         [](Label& l) {
             l.setFrame({7.3, 31.6, 150, 60});
         }},
    };
    auto start = [](Label& l) {
        l.setFrame({3.5, 10.25, 150, 60});
        l.setNumberOfLines(2);
        l.setText("网吧 Ovidra 定位：北京市海淀区中关村大街");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = View::make<Window>(Rect{0, 0, 160, 100});
        auto kept = View::make<Label>();
        start(*kept);
        window->addSubview(kept);
        Renderer::renderToBitmap(*window, 2);  // the first frame lays the text out
        Renderer::renderToBitmap(*window, 3);  // and a frame at another scale
        const Size fits{120, 200};
        (void)kept->sizeThatFits(fits);  // and it is measured
        c.change(*kept);
        const Bitmap changed = Renderer::renderToBitmap(*window, 2);

        auto fresh = View::make<Label>();
        start(*fresh);
        c.change(*fresh);
        EXPECT_EQ(kept->sizeThatFits(fits), fresh->sizeThatFits(fits));
        kept->removeFromSuperview();
        window->addSubview(fresh);
        EXPECT_EQ(changed.rgba == Renderer::renderToBitmap(*window, 2).rgba, true);
    }
}
