/*
 * Checks that the JSON string writer escapes quotes, backslashes, newlines and tabs, and leaves
 * non-ASCII text unescaped. It then feeds each written string back through the reader and expects
 * the original text.
 */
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
        // The reader takes a reply's object or list, so the text goes back inside a list.
        const std::string list = "[" + json + "]";
        const auto back = YTJsonDataKit::jsonWithData(kit::Data(list.begin(), list.end()));
        // The wrapped list must parse to exactly one element. The written JSON is printed on
        // failure so the failing case is named.
        ASSERT_TRUE(back && back->array() && back->array()->size() == 1) << json;
        ASSERT_TRUE(back->array()->front().text()) << json;
        EXPECT_EQ(*back->array()->front().text(), c.text);
    }
}

}  // namespace
