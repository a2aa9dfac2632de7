#include "kit/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kit::Data;
using kit::Json;
using kit::Value;

TEST(Json, ReadsObjectsAndArraysIntoValues) {
    auto v = Json::read(R"({"state":1,"message":"成功","price":1.5,"ok":true,"none":null,
                            "list":[{"id":"7"},[],{}],"big":12345678901234})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["state"], Value(1));
    EXPECT_EQ((*v)["state"].type(), Value::Type::Int);
    EXPECT_EQ((*v)["message"], Value("成功"));
    EXPECT_EQ((*v)["price"], Value(1.5));
    EXPECT_EQ((*v)["ok"], Value(true));
    EXPECT_TRUE((*v)["none"].isNull());
    EXPECT_EQ((*v)["list"].count(), 3u);
    EXPECT_EQ((*v)["list"].at(0)["id"], Value("7"));
    EXPECT_EQ((*v)["big"], Value(12345678901234LL));

    auto list = Json::read(std::string_view("[1, 2.0, \"x\"]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(1).type(), Value::Type::Double);

    std::string body = R"({"a":[1]})";
    EXPECT_EQ(Json::read(Data(body.begin(), body.end())), Json::read(body));
}

TEST(Json, NumbersBeyondSixtyFourBitsBecomeDoubles) {
    struct Case {
        const char* text;
        Value expected;
    } cases[] = {
        {"[9223372036854775807]", Value(std::numeric_limits<long long>::max())},
        {"[-9223372036854775808]", Value(std::numeric_limits<long long>::min())},
        {"[9223372036854775808]", Value(9223372036854775808.0)},
        {"[123456789012345678901234567890]", Value(1.2345678901234568e29)},
        {"[-123456789012345678901234567890]", Value(-1.2345678901234568e29)},
    };
    for (const auto& c : cases) {
        auto v = Json::read(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->at(0), c.expected) << c.text;
    }
    // Asked for, unsigned whole numbers past the signed range keep every digit, as text.
    const auto exact = Json::read("[9223372036854775807, 9223372036854775808, 18446744073709551615, -1, 1e3]",
                                  Json::LargeWholeNumbers::AsText);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact,
              Value(Value::Array{Value(std::numeric_limits<long long>::max()), Value("9223372036854775808"),
                                 Value("18446744073709551615"), Value(-1), Value(1000.0)}));
}

TEST(Json, GivesNothingForBodiesThatAreNotAnObjectOrArray) {
    const std::string_view cases[] = {
        "",
        "   \n",
        "<html><body>500 Internal Server Error</body></html>",
        "1",
        "\"state\"",
        "null",
        "true",
        "{\"state\":1} trailing",
        "{\"state\":",
        "[1,]",
        "{'state':1}",
        "{\"a\":1 /* comment */}",
        "{\"a\":\"\xff\xfe\"}",                   // invalid UTF-8
        "{\"a\":\"\xc3\"}",                       // truncated UTF-8 sequence
        "{\"a\":\"\\ud800\"}",                    // lone surrogate
        std::string_view("{\"a\":\"b\0\"}", 10),  // raw NUL inside a string
        "[1e400]",                                // out of range for a double
        "\xef\xbb\xbf",                           // a byte-order mark alone
    };
    for (std::string_view text : cases) EXPECT_FALSE(Json::read(text)) << text;
}

TEST(Json, DepthIsLimitedSoNoBodyCanExhaustTheStack) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Json::read(nested(Json::kMaxDepth)));
    EXPECT_FALSE(Json::read(nested(Json::kMaxDepth + 1)));
    EXPECT_FALSE(Json::read(nested(1'000'000)));
    EXPECT_FALSE(Json::read(std::string(1'000'000, '[')));
    std::string objects;
    for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(Json::read(objects));
}

TEST(Json, WritesValuesBackSoThatTheyReadTheSame) {
    Value v;
    v.set("text", "文本 \"quoted\" \\ \n");
    v.set("int", -42);
    v.set("double", 0.1);
    v.set("bool", false);
    v.set("null", Value::null());
    v.set("list", Value(Value::Array{Value(1), Value("2"), Value(Value::Dict{{"k", Value(3.5)}})}));
    for (const std::string& text : {Json::write(v), Json::writePretty(v)}) {
        auto back = Json::read(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, v) << text;
    }
    EXPECT_EQ(Json::write(v).find('\n'), std::string::npos);
    EXPECT_NE(Json::writePretty(v).find("\n  \""), std::string::npos);
}

TEST(Json, WritesTheValuesJsonHasNoWordForInATolerableForm) {
    Value v;
    v.set("data", Value(Data{'A', 'B', 'C'}));
    v.set("none", Value());
    v.set("nan", std::nan(""));
    v.set("inf", HUGE_VAL);
    v.set("broken", std::string("a\xff"));
    // The broken byte becomes U+FFFD.
    EXPECT_EQ(Json::write(v),
              "{\"broken\":\"a\xef\xbf\xbd\",\"data\":\"QUJD\",\"inf\":null,\"nan\":null,\"none\":null}");
    EXPECT_EQ(Json::write(Value()), "null");
    EXPECT_EQ(Json::write(Value(Value::Array{})), "[]");
}

// A list read in runs side by side gives what one read gives, for good and bad texts alike: the
// split goes by brackets and quotes only, so every text that could fool it is here.
TEST(Json, AListReadInParallelIsWhatOneReadGives) {
    // Elements long enough that the list is read in several runs.
    const std::string pad(20 * 1024, ' ');
    auto list = [&](std::vector<std::string> elements) {
        std::string text = "[";
        for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? "," : "") + pad + elements[i];
        return text + "]";
    };
    const std::string big = '"' + std::string(60 * 1024, 'a') + '"';
    const std::string deep = std::string(Json::kMaxDepth - 1, '[') + std::string(Json::kMaxDepth - 1, ']');
    const std::string tooDeep = deep.substr(0, deep.size() / 2) + "[]" + deep.substr(deep.size() / 2);
    const std::vector<std::string> texts = {
        list({R"({"a": 1})", "2", R"("three")", "[4, [5]]", "null"}),
        list({R"("a, ] } b")", R"("quote \" , [")", R"("back\\")", R"({"k,": "]"})"}),
        list({R"({"same": 1, "same": 2})", "true", "false", "18446744073709551615", "-0.5e3"}),
        list({"1", "", "2", "3"}),                    // an empty element
        list({"1", "2", "3", ""}),                    // a trailing comma
        list({big, "1", big, ""}),                    // a trailing comma that is a run of its own
        list({"1", "2 3", "4", "5"}),                 // two values in one element
        list({"1", "[2", "3]", "4"}),                 // brackets across elements
        list({"1", R"("open)", R"(close")", "4"}),    // a text across elements
        list({"1", "\"\x01\"", "3", "4"}),            // a control character in a text
        list({"1", "\"\xff\"", "3", "4"}),            // invalid UTF-8
        list({"1", R"("\ud800")", "3", "4"}),         // a lone surrogate
        list({"1", "01", "3", "4"}),                  // a leading zero
        list({"1", deep, "3", "4"}),                  // as deep as may be, in the list
        list({"1", tooDeep, "3", "4"}),               // one level too deep
        list({"1", "2", "3", "4"}) + " x",            // trailing garbage
        "\xef\xbb\xbf" + list({"1", "2", "3", "4"}),  // a byte-order mark before it
        "  \n" + list({"1", "2", "3", "4"}) + "\t\r\n",
        list({"1", "2", "3", "4"}) + "]",
        "{" + pad + R"("a": [1, 2, 3, 4])" + pad + "}",  // not a list
        "[" + pad + "]",
        "[]",
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size() > 200 ? text.substr(text.find_first_not_of(" [\n"), 80) : text);
        const auto one = Json::read(text);
        const auto parallel = Json::readListInParallel(text);
        ASSERT_EQ(one.has_value(), parallel.has_value());
        if (one) {
            EXPECT_EQ(Json::write(*one), Json::write(*parallel));
        }
    }
}
