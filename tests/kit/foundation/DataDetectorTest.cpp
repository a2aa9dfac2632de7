#include <gtest/gtest.h>

#include "kit/foundation/DataDetector.h"

using kit::DataDetector;

TEST(DataDetector, FindsAddressesWithSchemesWwwAndMailInUtf16Ranges) {
    struct Case {
        const char* text;
        std::vector<DataDetector::Match> links;
    } cases[] = {
        {"请看 http://example.com/a?b=1 谢谢", {{3, 24, "http://example.com/a?b=1"}}},
        {"😀https://x.example/p.",
         {{2, 19, "https://x.example/p"}}},  // the emoji is two units; the dot ends the sentence
        {"(www.example.com)", {{1, 15, "http://www.example.com"}}},
        {"写信给kefu@ovidra.example。", {{3, 19, "mailto:kefu@ovidra.example"}}},
        {"mailto:a@b.example", {{0, 18, "mailto:a@b.example"}}},
        {"ftp://files.example/a.zip and HTTP://A.EXAMPLE",
         {{0, 25, "ftp://files.example/a.zip"}, {30, 16, "HTTP://A.EXAMPLE"}}},
        {"链接https://例子.cn", {}},  // a Chinese host is not an address here
        {"no links: a@b, www.x, http://, 1.5", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DataDetector::links(c.text), c.links) << c.text;
}
