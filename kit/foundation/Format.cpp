/*
 * Renders a printf-like format text against a list of FormatArg values by walking the text once,
 * copying plain characters and parsing each % directive into a Spec of flags, width, precision,
 * length letters and conversion. Numeric conversions rebuild a C format from the Spec and hand one
 * converted argument to snprintf, while %s and %@ are cut and padded here by code points instead.
 * Arguments are taken left to right by a shared cursor; only the numeric, %s and %@ conversions
 * advance it, even when the argument does not match. Directives cut off by the end of the text,
 * and unknown conversions, are copied through unchanged.
 */
#include "kit/foundation/Format.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace kit {

namespace {

// Widths and precisions come from our own format texts; the cap only keeps a typo from asking
// for a gigabyte of blanks.
constexpr int kMaxWidth = 4096;

// Width and precision stay -1 when the directive gives none, which tells numberSpec and padded to
// leave them out.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

// Doubles are truncated toward zero. Finite doubles beyond about ±9.2e18 clamp to
// ±9200000000000000000, just inside the long long range, so the cast is never asked to overflow.
// NaN, infinity, a plain text and a missing argument give nothing, and the directive then prints
// nothing.
std::optional<long long> integerOf(const FormatArg* arg) {
    if (!arg) return std::nullopt;
    const auto& v = arg->get();
    if (const long long* i = std::get_if<long long>(&v)) return *i;
    if (const double* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) return std::nullopt;
        if (*d >= 9.2e18) return 9200000000000000000LL;
        if (*d <= -9.2e18) return -9200000000000000000LL;
        return static_cast<long long>(*d);
    }
    if (const Value* value = std::get_if<Value>(&v)) return value->intValue();
    return std::nullopt;
}

std::optional<double> doubleOf(const FormatArg* arg) {
    if (!arg) return std::nullopt;
    const auto& v = arg->get();
    if (const long long* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const Value* value = std::get_if<Value>(&v)) return value->doubleValue();
    return std::nullopt;
}

// A missing argument prints "(null)". A double goes through Value's description, so it reads the
// same as a Value holding that double.
std::string textOf(const FormatArg* arg) {
    if (!arg) return "(null)";
    const auto& v = arg->get();
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    if (const Value* value = std::get_if<Value>(&v)) return value->description();
    if (const long long* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return Value(std::get<double>(v)).description();
}

// Measures with a null buffer first, then writes into a buffer one byte longer for the terminator
// and trims that byte off. A zero or negative length gives an empty text.
std::string printfOne(const std::string& spec, auto value) {
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The parsed length letter is replaced by the one the caller passes, because snprintf always
// receives a long long or unsigned long long for integers and a double for the rest; e.g. "%-08hx"
// becomes "%-08llx".
std::string numberSpec(const Spec& s, std::string_view length) {
    std::string out = "%" + s.flags;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) out += "." + std::to_string(s.precision);
    out += length;
    out += s.conversion;
    return out;
}

// A negative number under an unsigned conversion wraps at the width its length letter names,
// as the C library does: 32 bits without one.
unsigned long long asUnsigned(long long v, std::string_view length) {
    auto u = static_cast<unsigned long long>(v);
    // Non-negative values are never masked, so 70000 under "h" still prints 70000.
    if (v >= 0) return u;
    // For example -1 gives 255 under hh, 65535 under h and 4294967295 with no letter, while l, ll,
    // q, z and the rest keep all 64 bits.
    if (length == "hh") return u & 0xFFu;
    if (length == "h") return u & 0xFFFFu;
    if (length.empty()) return u & 0xFFFFFFFFu;
    return u;
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", two bytes,
    // counts once.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The byte length of the first `count` code points of a UTF-8 text.
std::size_t prefixBytes(std::string_view s, std::size_t count) {
    // For "héllo" and count 2 it returns 3: it stops on the third lead byte, the 'l' at index 3,
    // so a multi-byte character is never split. A count past the end gives the whole size.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return s.size();
}

// Precision first cuts the text to that many code points. Width then pads with spaces up to that
// many code points, on the right with the - flag and on the left otherwise. Other flags, 0
// included, have no effect here, and a longer text is never cut by width.
std::string padded(std::string text, const Spec& s) {
    if (s.precision >= 0) text.resize(prefixBytes(text, static_cast<std::size_t>(s.precision)));
    std::size_t len = codePoints(text);
    if (s.width > 0 && len < static_cast<std::size_t>(s.width)) {
        std::string blanks(static_cast<std::size_t>(s.width) - len, ' ');
        text = s.flags.find('-') != std::string::npos ? text + blanks : blanks + text;
    }
    return text;
}

int readNumber(std::string_view fmt, std::size_t& i) {
    int n = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Each step clamps to kMaxWidth, so "99999" reads 9, 99, 999, then 4096 and stays there
        // instead of overflowing int. i is left on the first non-digit.
        n = std::min(kMaxWidth, n * 10 + (fmt[i] - '0'));
        ++i;
    }
    return n;
}

}  // namespace

std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0;
    // Hands out arguments in order and a null pointer once they run out, which the helpers turn
    // into nothing or "(null)".
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            out += fmt[i++];
            continue;
        }
        const std::size_t start = i++;
        Spec s;
        while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos) {
            s.flags += fmt[i++];
        }
        // A leading 0 was already taken as a flag, so "%05d" gives flags "0" and width 5. A "*" is
        // not read as a width: "%*d" reaches the default case, copies "%*" and takes no argument.
        if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') s.width = readNumber(fmt, i);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            // A bare "." reads as precision 0.
            s.precision = readNumber(fmt, i);
        }
        // hh and ll come before h and l so the longer letter wins.
        for (std::string_view len : {"hh", "h", "ll", "l", "q", "z", "j", "t", "L"}) {
            if (fmt.substr(i, len.size()) == len) {
                s.length = len;
                i += len.size();
                break;
            }
        }
        // e.g. a text ending in "%-5" has "%-5" copied as it stands.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        s.conversion = fmt[i++];
        switch (s.conversion) {
            case '%':
                out += '%';
                break;
            case 'd':
            case 'i':
                if (auto v = integerOf(take())) out += printfOne(numberSpec(s, "ll"), *v);
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (auto v = integerOf(take())) {
                    out += printfOne(numberSpec(s, "ll"), asUnsigned(*v, s.length));
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                if (auto v = doubleOf(take())) out += printfOne(numberSpec(s, ""), *v);
                break;
            case 's':
            case '@':
                out += padded(textOf(take()), s);
                break;
            default:
                // The whole directive, flags included, is copied and no argument is taken, so
                // later arguments keep their positions.
                out.append(fmt.substr(start, i - start));
                break;
        }
    }
    return out;
}

}  // namespace kit
