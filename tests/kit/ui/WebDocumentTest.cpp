#include <gtest/gtest.h>

#include "kit/ui/WebDocument.h"

#include <string>

#include "kit/render/Renderer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"

using namespace kit;

namespace {
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A page drawn on white, one pixel per point.
class PageView : public View {
public:
    PageView(WebDocument& page, Rect frame) : View(frame), page_(page) {
        setBackgroundColor(Color::whiteColor());
    }
    void draw(GraphicsContext& context, const Rect& dirty) override { page_.draw(context.cairo(), dirty); }

private:
    WebDocument& page_;
};

// Whether anything is drawn in the rectangle.
bool inked(const Bitmap& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4] < 128) return true;
    return false;
}
}  // namespace

// Pages whose layout would take the engine minutes are refused before any layout; the pages
// just inside the limits are shown.
TEST(WebDocument, RefusesPagesNestedTooDeep) {
    const int tables = WebDocument::kMaxTableNesting, elements = WebDocument::kMaxNestingDepth;
    struct Case {
        const char* what;
        std::string html;
        bool tooComplex;
    } cases[] = {
        {"tables at the limit", repeat("<table><tr><td>", tables) + "x", false},
        {"tables past it", repeat("<table><tr><td>", tables + 1) + "x", true},
        {"tables by style past it", repeat("<div style=\"display:table-cell\">", tables + 1) + "x", true},
        {"tables side by side", repeat("<table><tr><td>x</td></tr></table>", tables + 1), false},
        {"elements past the limit", repeat("<div>", elements + 1) + "x", true},
    };
    for (const auto& c : cases) {
        WebDocument page(c.html, "http://127.0.0.1/", [](const std::string&) { return std::nullopt; });
        EXPECT_EQ(page.isTooComplex(), c.tooComplex) << c.what;
        EXPECT_EQ(page.text().find('x') != std::string::npos, !c.tooComplex) << c.what;
    }
}

// Lines break where Chinese text may break: between characters, but never so that a line starts
// with "，" or "、" (the character before moves down with it).
TEST(WebDocument, NoLineStartsWithAComma) {
    // 20-point characters, 30-point lines; four characters fit a line.
    const int em = 20, line = 30, width = 90;
    struct Case {
        const char* text;
        int firstLine;  // characters on the first line
    } cases[] = {
        {"一二三四五六", 4},
        {"一二三四，五", 3},
        {"一二三四、五", 3},
        {"一二三四五，", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WebDocument page(
            std::string("<body style=\"margin:0;font-size:20px;line-height:30px\">") + c.text + "</body>",
            "http://127.0.0.1/", [](const std::string&) { return std::nullopt; });
        page.layout(width, 200);
        ASSERT_EQ(page.height(), 2 * line);
        PageView view(page, {0, 0, double(width), double(2 * line)});
        const Bitmap shot = Renderer::renderToBitmap(view, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(inked(shot, i * em, 0, (i + 1) * em, line), i < c.firstLine)
                << "first line, character " << i;
        // A comma is drawn low in its square; the second line's first character reaches its upper half.
        EXPECT_TRUE(inked(shot, 0, line, em, line + line / 2)) << "the second line starts with a comma";
    }
}
