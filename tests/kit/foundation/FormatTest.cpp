#include "kit/foundation/Format.h"

#include <gtest/gtest.h>

namespace {

using kit::format;
using kit::Value;

TEST(Format, AppTextsAndCommonConversions) {
    EXPECT_EQ(format("您还有%d次输入机会,密码不正确,请重新输入", 3),
              "您还有3次输入机会,密码不正确,请重新输入");
    EXPECT_EQ(format("tel:%@", std::string("4006001234")), "tel:4006001234");
    EXPECT_EQ(format("m%ld", 7L), "m7");
    EXPECT_EQ(format("%ld", 123456789012L), "123456789012");
    EXPECT_EQ(format("%lld", -9000000000LL), "-9000000000");
    EXPECT_EQ(format("%02d:%02d", 5, 30), "05:30");
    EXPECT_EQ(format("%f", 1.5), "1.500000");
    EXPECT_EQ(format("%.2f", 3), "3.00");  // an integer for a float conversion
    EXPECT_EQ(format("%d", 3.9), "3");     // and a double for an integer one, truncated
    EXPECT_EQ(format("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10");
    EXPECT_EQ(format("%u %lu", -1, -1L), "4294967295 18446744073709551615");
    EXPECT_EQ(format("%i%%", 50), "50%");
    EXPECT_EQ(format("%+d|% d|%-4d|%4d", 5, 5, 5, 5), "+5| 5|5   |   5");
    EXPECT_EQ(format("%s-%s", "a", std::string_view("b")), "a-b");
    EXPECT_EQ(format("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
    EXPECT_EQ(format("no arguments"), "no arguments");
}

TEST(Format, ValuesReadTheWayTheAppReadsThem) {
    EXPECT_EQ(format("%@", Value()), "(null)");
    EXPECT_EQ(format("%@", Value::null()), "<null>");
    EXPECT_EQ(format("%@", Value(12)), "12");
    EXPECT_EQ(format("%@", Value("GUID-1")), "GUID-1");
    EXPECT_EQ(format("%@", 42), "42");
    EXPECT_EQ(format("%d", Value("12abc")), "12");
    EXPECT_EQ(format("%d", Value()), "0");
    EXPECT_EQ(format("%.1f", Value("2.25")), "2.2");
    EXPECT_EQ(format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, MissingOrMismatchedArgumentsNeverCrash) {
    EXPECT_EQ(format("%d-%@-%s"), "-(null)-(null)");
    EXPECT_EQ(format("%@ and %d", "a"), "a and ");
    EXPECT_EQ(format("[%d]", std::string("7")), "[]");  // a plain text is no number
    EXPECT_EQ(format("[%f]", "1.5"), "[]");
    EXPECT_EQ(format("%d %d", 1, 2, 3), "1 2");  // extra arguments are ignored
    // An unknown conversion is copied and takes no argument; a lone % at the end stays.
    EXPECT_EQ(format("%k%d", 4), "%k4");
    EXPECT_EQ(format("100%", 1), "100%");
    EXPECT_EQ(format("%5.", 1), "%5.");
}

TEST(Format, TextWidthAndPrecisionCountCharactersNotBytes) {
    EXPECT_EQ(format("%.2@", std::string("中文字")), "中文");
    EXPECT_EQ(format("%4@|", std::string("中文")), "  中文|");
    // A width from a typo cannot ask for unbounded memory.
    EXPECT_EQ(format("%99999999d", 1).size(), 4096u);
}

}  // namespace
