/*
 * Implements Value over a std::variant whose alternatives are declared in the same order as
 * Value::Type, so type() is simply the variant's index. The readers (intValue, doubleValue,
 * boolValue, description) accept any alternative and fall back to zero, false or a placeholder
 * text. Lookups return one shared static none instead of failing, and set and append first turn a
 * non-container into an empty one. The UTF-8/UTF-16 helpers at the end decode and encode by hand.
 */
#include "kit/foundation/Value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kit {

namespace {
// One static none, so operator[] and at can return a reference even for a missing key or index.
const Value& noneValue() {
    static const Value none;
    return none;
}

std::string numberText(double d) {
    // Whole numbers below 1e15 print with no decimals, so 3.0 gives "3"; other values use 15
    // significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

void describe(const Value& v, std::string& out, bool nested);

void describeText(const std::string& s, std::string& out, bool nested) {
    if (!nested) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// nested is false only for the outermost value, and containers pass true to their elements, so a
// text prints bare on its own but quoted inside [..] or {..}.
void describe(const Value& v, std::string& out, bool nested) {
    switch (v.type()) {
        case Value::Type::None: out += "(null)"; break;
        case Value::Type::Null: out += "<null>"; break;
        case Value::Type::Bool: out += v.boolValue() ? "1" : "0"; break;
        case Value::Type::Int: out += std::to_string(v.intValue()); break;
        case Value::Type::Double: out += numberText(v.doubleValue()); break;
        case Value::Type::Text: describeText(*v.text(), out, nested); break;
        case Value::Type::Data: {
            // Data prints as lowercase hex with a space after every four bytes: bytes 01 02 03 04
            // 05 give <01020304 05>.
            static const char* hex = "0123456789abcdef";
            out += '<';
            const Data& d = *v.data();
            for (std::size_t i = 0; i < d.size(); ++i) {
                if (i && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 15];
            }
            out += '>';
            break;
        }
        case Value::Type::Array: {
            out += '[';
            bool first = true;
            for (const Value& e : *v.array()) {
                if (!first) out += ',';
                first = false;
                describe(e, out, true);
            }
            out += ']';
            break;
        }
        // Entries come in std::map's sorted key order, and keys are always quoted, e.g.
        // {"a":1,"b":"x"}.
        case Value::Type::Dict: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : *v.dict()) {
                if (!first) out += ',';
                first = false;
                describeText(k, out, true);
                out += ':';
                describe(e, out, true);
            }
            out += '}';
            break;
        }
    }
}

// Reads a saturating integer prefix: it skips leading white space, takes one optional sign, then
// reads digits up to the first non-digit. "  -12abc" gives -12, while "abc" and "" give 0.
long long leadingInteger(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long result = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        // Checked before multiplying so that result*10+digit cannot pass the maximum; on overflow
        // it returns the maximum, or the minimum when the sign was negative.
        if (result > (kMax - digit) / 10) return negative ? std::numeric_limits<long long>::min() : kMax;
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}
}  // namespace

// Null is its own alternative (NullTag), separate from the default none, so description and
// isPresent can tell an explicit null from an absent value.
Value Value::null() {
    Value v;
    v.v_ = NullTag{};
    return v;
}
Value::Value(bool b) : v_(b) {}
Value::Value(int i) : v_(static_cast<long long>(i)) {}
Value::Value(long i) : v_(static_cast<long long>(i)) {}
Value::Value(long long i) : v_(i) {}
Value::Value(double d) : v_(d) {}
// A null pointer becomes the empty text.
Value::Value(const char* text) : v_(std::string(text ? text : "")) {}
Value::Value(std::string text) : v_(std::move(text)) {}
Value::Value(std::string_view text) : v_(std::string(text)) {}
Value::Value(Data data) : v_(std::move(data)) {}
Value::Value(Array array) : v_(std::move(array)) {}
Value::Value(Dict dict) : v_(std::move(dict)) {}

// Relies on the variant's alternatives matching Type's enumerators in order; reordering either one
// changes every type test.
Value::Type Value::type() const { return static_cast<Type>(v_.index()); }

long long Value::intValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Type::Int: return std::get<long long>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            if (!std::isfinite(d)) return 0;
            // Non-finite doubles give 0. Magnitudes of 9.2e18 or more, just inside long long's
            // range of about 9.22e18, saturate so the cast stays in range. Other values truncate
            // toward zero: 2.9 gives 2 and -2.9 gives -2.
            if (d >= 9.2e18) return std::numeric_limits<long long>::max();
            if (d <= -9.2e18) return std::numeric_limits<long long>::min();
            return static_cast<long long>(d);
        }
        case Type::Text: return leadingInteger(std::get<std::string>(v_));
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Type::Int: return static_cast<double>(std::get<long long>(v_));
        case Type::Double: return std::get<double>(v_);
        case Type::Text: {
            const std::string& s = std::get<std::string>(v_);
            char* end = nullptr;
            // strtod reads leading white space, exponents and forms such as "inf"; a text with no
            // number at its start leaves end at the start and gives 0.
            double d = std::strtod(s.c_str(), &end);
            return end == s.c_str() ? 0 : d;
        }
        default: return 0;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_);
        case Type::Int:
        // A number is true when non-zero; a NaN double counts as true, since NaN != 0.
        case Type::Double: return doubleValue() != 0;
        case Type::Text: {
            const std::string& s = std::get<std::string>(v_);
            // Only the first character past spaces, tabs and newlines is tested for Y or T, so any
            // text starting with them, such as "Tomorrow", is true. Otherwise the leading integer
            // must be non-zero: "0" and "no" are false, "2x" is true, and an all-blank text is
            // false.
            std::size_t i = s.find_first_not_of(" \t\n");
            if (i == std::string::npos) return false;
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
            if (c == 'Y' || c == 'T') return true;
            return leadingInteger(s) != 0;
        }
        default: return false;
    }
}

std::string Value::description() const {
    std::string out;
    describe(*this, out, false);
    return out;
}

const std::string* Value::text() const { return std::get_if<std::string>(&v_); }
const Data* Value::data() const { return std::get_if<Data>(&v_); }
const Value::Array* Value::array() const { return std::get_if<Array>(&v_); }
const Value::Dict* Value::dict() const { return std::get_if<Dict>(&v_); }
Value::Array* Value::array() { return std::get_if<Array>(&v_); }
Value::Dict* Value::dict() { return std::get_if<Dict>(&v_); }

std::string Value::textOr(std::string_view fallback) const {
    if (const std::string* s = text()) return *s;
    return std::string(fallback);
}

// The returned reference points into this value's dict and stays valid while that entry exists and
// the value remains a dict.
const Value& Value::operator[](const std::string& key) const {
    if (const Dict* d = dict()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return noneValue();
}

const Value& Value::at(std::size_t index) const {
    if (const Array* a = array()) {
        if (index < a->size()) return (*a)[index];
    }
    return noneValue();
}

std::size_t Value::count() const {
    if (const Array* a = array()) return a->size();
    if (const Dict* d = dict()) return d->size();
    return 0;
}

Value& Value::set(const std::string& key, Value value) {
    // Any non-dict, even a number or a text, is replaced by an empty dict and its old content is
    // lost; the key is then inserted or overwritten, and the stored value is returned.
    if (!isDict()) v_ = Dict{};
    return (*dict())[key] = std::move(value);
}

void Value::remove(const std::string& key) {
    if (Dict* d = dict()) d->erase(key);
}

void Value::append(Value value) {
    // As with set, any non-array is replaced by an empty array before the push.
    if (!isArray()) v_ = Array{};
    array()->push_back(std::move(value));
}

// Compares alternative and content through the variant's ==, so Int 1 and Double 1.0 are unequal,
// and a NaN double does not equal itself.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Counts from lead bytes alone: a 4-byte lead (11110xxx) counts two units for its
        // surrogate pair, any other lead one, and a byte that starts no sequence one while
        // advancing a single byte. "a€😀" (1+3+4 bytes) gives 1+1+2 = 4.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // len 0 marks a byte that starts no sequence; cp starts with the lead's payload bits, and
        // each continuation byte (10xxxxxx) shifts in six more.
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool whole = len != 0 && i + len <= utf8.size();
        for (std::size_t k = 1; whole && k < len; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next >> 6) != 2) whole = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // A bad lead, a truncated sequence or a bad continuation byte yields one U+FFFD. It skips
        // one byte for a bad lead and otherwise the sequence's length, clipped to the end.
        if (!whole) {
            out.push_back(u'\uFFFD');
            i += len == 0 ? 1 : std::min(len, utf8.size() - i);
            continue;
        }
        // Code points from U+10000 up become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    // Encodes one code point as 1 to 4 UTF-8 bytes according to whether it is below 0x80, 0x800 or
    // 0x10000.
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char16_t u = utf16[i];
        // A high surrogate followed by a low one combines, consuming both units: 0xD83D then
        // 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            put(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

}  // namespace kit
