/*
 * Checks StringVerify's static calls by feeding tables of inputs through them and comparing each
 * result. The shape check looks only at length and character kinds. The deep check also tests the
 * province code, the birth date and, in the 18-character form, the check character, and its
 * captured log shows which rule decided. The sex, birth-day and range readers count positions in
 * UTF-16 units, which the emoji cases bring out.
 */
#include "base/StringVerify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/Log.h"

// Only length and character kinds count here: 14 digits and x, or 17 digits and X, pass, while 16
// digits, a leading blank, another letter or a full-width digit fail.
TEST(StringVerify, IsIdentityCardAcceptsOnlyFifteenOrEighteenCharacterShapes) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"", false},
        {"110101900101123", true},      // 15 digits
        {"11010190010112x", true},      // 14 digits and x
        {"11010519491231002X", true},   // 17 digits and X
        {"1101011990010112", false},    // 16 digits
        {" 11010519491231002", false},  // blank in front
        {"11010519491231002Y", false},
        {"1101051949123100２X", false},  // a full-width digit
    };
    for (const auto& c : cases) EXPECT_EQ(StringVerify::isIdentityCard(c.text), c.expected) << c.text;
}

// Each failing 18-digit row differs from a passing one only in its check digit or its province
// code, so one rule fails at a time. In the 15-digit form the year 90 reads as 1990 and 00 as
// 1900, and there is no check character, so any final digit passes but a final letter fails.
TEST(StringVerify, DeepCheckVerifiesProvinceBirthDateAndCheckCharacter) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"440304199001051235", true},
        {"440304199001051234", false},  // wrong check digit
        {"11010519491231002X", true},
        {"11010519491231002x", true},   // lower-case x where X is due
        {"910101199001011236", true},   // 91 is in the province table
        {"100101199001011236", false},  // 10 is not
        {"160101199001011236", false},
        {"990101199001011236", false},
        {"320102200002290013", true},  // 29 February 2000
        {"440304900230123", false},    // 30 February 1990, 15-digit form
        {"440304000229123", false},    // 29 February 1900: no leap year
        {"440304900105129", true},     // 15 digits: any last digit passes
        {"44030490010512X", false},    // 14 digits and X
        {"", false},
        {"abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StringVerify::deepCheckIdCard(c.text), c.expected) << c.text;
}

TEST(StringVerify, DeepCheckLogsWhatItDecidedBy) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"440304199001051235", {"身份证号码省份代码：44", "身份证号码校验和：", "身份证号码末位：5"}},
        {"440304900230123", {"身份证号码省份代码：44", "身份证号码出生日期无效"}},
        {"44030490010512X", {"身份证号码省份代码：44", "身份证号码含有非数字字符"}},
    };
    for (const auto& c : cases) {
        // Capture runs per row, so log lines from one number cannot satisfy the next row's
        // lookups.
        kit::Log::startCapture();
        StringVerify::deepCheckIdCard(c.text);
        // The checksum line is given only up to its colon, so its value is not pinned.
        for (const auto& line : c.lines)
            EXPECT_TRUE(kit::Log::capturedContains(line)) << c.text << ": " << line;
        kit::Log::stopCapture();
    }
}

TEST(StringVerify, MobileNumbersAreElevenDigitsStartingWithOne) {
    EXPECT_TRUE(StringVerify::isMobileNumber("13800138000"));
    EXPECT_FALSE(StringVerify::isMobileNumber("2380013800"));
    EXPECT_FALSE(StringVerify::isMobileNumber("138001380001"));
    EXPECT_FALSE(StringVerify::isMobileNumber("1380013800a"));
}

TEST(StringVerify, SexAndBirthDayAreReadFromTheNumber) {
    EXPECT_EQ(StringVerify::getSexByIdCard("440304199001051235"), "男");  // position 16 is 3
    EXPECT_EQ(StringVerify::getSexByIdCard("440304199001051245"), "女");  // position 16 is 4
    // A number too short to hold position 16 still reads as 男.
    EXPECT_EQ(StringVerify::getSexByIdCard("1234"), "男");
    EXPECT_EQ(StringVerify::getBirthDayByIdCard("440304900105123"), "1990-1-5");
    EXPECT_EQ(StringVerify::getBirthDayByIdCard("440304199001051235"), "1990-1-5");
    // Ten characters reach neither form's birth date, so the result is empty rather than a partial
    // date.
    EXPECT_FALSE(StringVerify::getBirthDayByIdCard("4403041990").has_value());
}

TEST(StringVerify, LengthsPositionsAndRangesCountUtf16Units) {
    // 16 digits and one emoji: 18 units, the emoji's first half standing at position 16.
    const std::string withEmoji = "1101051949123100\xF0\x9F\x98\x80";
    EXPECT_EQ(StringVerify::getSexByIdCard(withEmoji), "女");
    // Positions 6 to 13 are still the digits 19491231, so the date reads unchanged.
    EXPECT_EQ(StringVerify::getBirthDayByIdCard(withEmoji), "1949-12-31");
    EXPECT_FALSE(StringVerify::isIdentityCard(withEmoji));
    EXPECT_FALSE(StringVerify::deepCheckIdCard(withEmoji));

    // Location and length count UTF-16 units, so each Chinese character is one unit and the emoji
    // two. A location past the end gives an empty part, and a length past the end is cut to what
    // remains: 1 and 99 on abc give bc.
    const struct {
        const char* text;
        std::size_t location, length;
        const char* part;
    } ranges[] = {
        {"身份证123", 1, 3, "份证1"},
        {"a\xF0\x9F\x98\x80"
         "b",
         1, 2, "\xF0\x9F\x98\x80"},
        {"a\xF0\x9F\x98\x80"
         "b",
         1, 1, "\xEF\xBF\xBD"},  // half a character is no character
        {"abc", 4, 1, ""},
        {"abc", 1, 99, "bc"},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(StringVerify::getStringWithRange(r.text, r.location, r.length), r.part) << r.text;
}
