#include "base/StringVerify.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "kit/foundation/Log.h"
#include "kit/foundation/Value.h"

namespace {

constexpr std::array<int, 17> kWeights = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr std::string_view kCheckCharacters = "10X98765432";
struct Province {
    std::string_view code;
    std::string_view name;  // kept with its code; only the code is checked
};
constexpr std::array<Province, 35> kProvinces = {{
    {"11", "北京"}, {"12", "天津"},   {"13", "河北"},   {"14", "山西"}, {"15", "内蒙古"}, {"21", "辽宁"},
    {"22", "吉林"}, {"23", "黑龙江"}, {"31", "上海"},   {"32", "江苏"}, {"33", "浙江"},   {"34", "安徽"},
    {"35", "福建"}, {"36", "江西"},   {"37", "山东"},   {"41", "河南"}, {"42", "湖北"},   {"43", "湖南"},
    {"44", "广东"}, {"45", "广西"},   {"46", "海南"},   {"50", "重庆"}, {"51", "四川"},   {"52", "贵州"},
    {"53", "云南"}, {"54", "西藏"},   {"61", "陕西"},   {"62", "甘肃"}, {"63", "青海"},   {"64", "宁夏"},
    {"65", "新疆"}, {"71", "台湾"},   {"81", "香港"},   {"82", "澳门"}, {"91", "国外"},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
    for (char c : s) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// Leading-digits integer reading of a slice, 0 when there are none.
int intOf(std::string_view s) {
    return static_cast<int>(kit::Value(s).intValue());
}

int weightedSum(std::string_view first17) {
    int sum = 0;
    for (std::size_t i = 0; i < 17; ++i) sum += (first17[i] - '0') * kWeights[i];
    return sum;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool isValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    int days = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    return day <= days;
}

// 15 characters become 18: "19" before the two-digit year and the check character at the end.
std::optional<std::string> widened(std::string_view text) {
    if (text.size() == 18) return std::string(text);
    if (text.size() != 15) return std::nullopt;
    std::string w(text.substr(0, 6));
    w += "19";
    w += text.substr(6);
    // A letter among the first 17 characters fails the character step anyway; the check character
    // is then never read, and its sum would fall outside the table.
    w += allDigits(w) ? kCheckCharacters[weightedSum(w) % 11] : '0';
    return w;
}

}  // namespace

bool StringVerify::isMobileNumber(std::string_view text) {
    return text.size() == 11 && text[0] == '1' && allDigits(text);
}

bool StringVerify::isIdentityCard(std::string_view text) {
    if (text.size() != 15 && text.size() != 18) return false;
    if (!allDigits(text.substr(0, text.size() - 1))) return false;
    char last = text.back();
    return isDigit(last) || last == 'X' || last == 'x';
}

bool StringVerify::areaCode(std::string_view code) {
    for (const auto& p : kProvinces) {
        if (p.code == code) return true;
    }
    return false;
}

std::string StringVerify::getStringWithRange(std::string_view text, std::size_t location,
                                             std::size_t length) {
    const std::u16string units = kit::toUtf16(text);
    if (location > units.size()) return {};
    // A range that cuts a character in half keeps U+FFFD for the half.
    return kit::fromUtf16(std::u16string_view(units).substr(location, length));
}

bool StringVerify::deepCheckIdCard(std::string_view text) {
    // Anything the shape check refuses is refused here too, so the weighted sum below only ever
    // sees digits.
    if (!isIdentityCard(text)) return false;
    auto number = widened(text);
    if (!number) {
        kit::Log::write("身份证号码格式错误");
        return false;
    }
    const std::string& n = *number;
    kit::Log::write("身份证号码省份代码：" + n.substr(0, 2));
    if (!areaCode(n.substr(0, 2))) return false;
    if (!isValidDate(intOf(std::string_view(n).substr(6, 4)), intOf(std::string_view(n).substr(10, 2)),
                     intOf(std::string_view(n).substr(12, 2)))) {
        kit::Log::write("身份证号码出生日期无效");
        return false;
    }
    if (!allDigits(std::string_view(n).substr(0, 17))) {
        kit::Log::write("身份证号码含有非数字字符");
        return false;
    }
    const int sum = weightedSum(n);
    const char last = n[17];
    kit::Log::write("身份证号码校验和：" + std::to_string(sum));
    kit::Log::write(std::string("身份证号码末位：") + last);
    const int r = sum % 11;
    if (last == 'x') return r == 2;
    return last == kCheckCharacters[r];
}

std::string StringVerify::getSexByIdCard(std::string_view text) {
    // Lengths and positions count UTF-16 units, as the text fields do.
    const std::u16string units = kit::toUtf16(text);
    char16_t c;
    if (units.size() == 15)
        c = units[14];
    else if (units.size() == 18)
        c = units[16];
    else
        return "男";
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : 0;
    return digit % 2 == 1 ? "男" : "女";
}

std::optional<std::string> StringVerify::getBirthDayByIdCard(std::string_view text) {
    const std::u16string units = kit::toUtf16(text);
    if (units.size() != 15 && units.size() != 18) return std::nullopt;
    const std::u16string n = units.size() == 18 ? units : units.substr(0, 6) + u"19" + units.substr(6);
    const auto field = [&n](std::size_t at, std::size_t length) {
        return intOf(kit::fromUtf16(std::u16string_view(n).substr(at, length)));
    };
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", field(6, 4), field(10, 2), field(12, 2));
    return std::string(buf);
}
