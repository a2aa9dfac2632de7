#include <gtest/gtest.h>

#include "kit/ui/WebDocument.h"

#include <string>

using namespace kit;

namespace {
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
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
