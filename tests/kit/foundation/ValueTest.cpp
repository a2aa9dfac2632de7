/*
 * Table-driven tests of kit::Value: integer reading, the text that formatting prints, presence,
 * lookups on values of the wrong kind, and utf16Length's count of UTF-16 code units.
 */
#include "kit/foundation/Value.h"

#include <gtest/gtest.h>

using kit::Value;

// intValue skips leading spaces, takes a sign, stops at the first non-digit, gives 0 for text
// without digits and for none or null, truncates 3.9 to 3, and clamps an overflowing number to the
// long long maximum.
TEST(Value, IntegerValueFollowsTheAppsReadRules) {
    struct Case {
        Value value;
        long long expected;
    } cases[] = {
        {Value(1), 1},         {Value("1"), 1},       {Value(" 42abc"), 42}, {Value("-7"), -7},
        {Value("abc"), 0},     {Value(""), 0},        {Value(), 0},          {Value::null(), 0},
        {Value(3.9), 3},       {Value(true), 1},      {Value("+5"), 5},
        {Value("99999999999999999999999"), std::numeric_limits<long long>::max()},
    };
    // Streaming the description makes a failure show which case broke.
    for (const auto& c : cases) EXPECT_EQ(c.value.intValue(), c.expected) << c.value.description();
}

// None prints as (null) but the explicit null as <null>, so the two stay apart in output, and a
// whole double such as 12.0 prints without a fraction.
TEST(Value, DescriptionIsWhatFormattingWithAtSignPrints) {
    struct Case {
        Value value;
        const char* expected;
    } cases[] = {
        {Value(), "(null)"},  {Value::null(), "<null>"}, {Value(12.0), "12"}, {Value(1.5), "1.5"},
        {Value("文本"), "文本"}, {Value(7), "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.expected);
}

TEST(Value, EmptyTextIsPresentButNoneAndNullAreNot) {
    EXPECT_TRUE(Value("").isPresent());
    EXPECT_FALSE(Value().isPresent());
    EXPECT_FALSE(Value::null().isPresent());
}

TEST(Value, LookupsOnTheWrongTypeGiveNone) {
    // Calling set on a default Value makes it usable as a dictionary; indexing a missing key, a
    // text value, or a dictionary by position all give none instead of failing.
    Value dict;
    dict.set("state", 1);
    EXPECT_EQ(dict["state"].intValue(), 1);
    EXPECT_TRUE(dict["missing"].isNone());
    EXPECT_TRUE(Value("text")["state"].isNone());
    EXPECT_TRUE(dict.at(0).isNone());
    Value list;
    list.append("a");
    EXPECT_EQ(list.at(0).textOr(), "a");
    EXPECT_TRUE(list.at(5).isNone());
}

TEST(Value, Utf16LengthCountsSurrogatePairsAsTwo) {
    EXPECT_EQ(kit::utf16Length("abc"), 3u);
    EXPECT_EQ(kit::utf16Length("中文"), 2u);
    // The emoji lies outside the basic plane and needs a surrogate pair, so it counts two, while
    // each of the two CJK characters counts one.
    EXPECT_EQ(kit::utf16Length("😀"), 2u);
}
