#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks asked of a text before it goes to the server: ID-card numbers of GB 11643-1999 (18
// characters, or the older 15-digit form) and mobile numbers. Pure functions of the text. Lengths,
// positions and ranges count UTF-16 units, as the text fields do.
struct StringVerify {
    // "1" and ten more digits, nothing else.
    static bool isMobileNumber(std::string_view text);
    // 15 or 18 characters, all digits except that the last may be "X" or "x".
    static bool isIdentityCard(std::string_view text);
    // Shape, province code, birth date and check character. A 15-digit number is widened to 18
    // first, so for it only the province and the birth date decide.
    static bool deepCheckIdCard(std::string_view text);
    // Whether `code` is one of the 35 province codes.
    static bool areaCode(std::string_view code);
    // The part of `text` at `location` with `length` characters (empty when out of range).
    static std::string getStringWithRange(std::string_view text, std::size_t location, std::size_t length);
    // "男" or "女" from the sequence number's last digit.
    static std::string getSexByIdCard(std::string_view text);
    // "1990-1-5" (no leading zeros), or nothing unless the text has 15 or 18 characters.
    static std::optional<std::string> getBirthDayByIdCard(std::string_view text);
};
