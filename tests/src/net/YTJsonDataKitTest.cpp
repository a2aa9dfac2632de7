#include "net/YTJsonDataKit.h"

#include <gtest/gtest.h>

namespace {

TEST(YTJsonDataKit, WritesATextAsAJsonStringThatReadsBackTheSame) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"网吧", R"("网吧")"},
        {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
    };
    for (const auto& c : cases) {
        const std::string json = YTJsonDataKit::jsonStringWithString(c.text);
        EXPECT_EQ(json, c.json);
        if (c.text.empty()) continue;
        const auto back = YTJsonDataKit::jsonWithData(kit::Data(json.begin(), json.end()));
        ASSERT_TRUE(back && back->text()) << json;
        EXPECT_EQ(*back->text(), c.text);
    }
}

}  // namespace
