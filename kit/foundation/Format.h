#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kit/foundation/Value.h"

namespace kit {

// One argument of format(), taken by value so the variadic template stays a thin wrapper.
class FormatArg {
public:
    // A plain text is kept apart from a Value so that "%d" of a text is a mismatch, while "%d"
    // of a Value reads its integer value as the app's stores do.
    using Variant = std::variant<long long, double, std::string, Value>;

    FormatArg(int v) : v_(static_cast<long long>(v)) {}
    FormatArg(long v) : v_(static_cast<long long>(v)) {}
    FormatArg(long long v) : v_(v) {}
    FormatArg(unsigned v) : v_(static_cast<long long>(v)) {}
    FormatArg(unsigned long v) : v_(static_cast<long long>(v)) {}
    FormatArg(unsigned long long v) : v_(static_cast<long long>(v)) {}
    FormatArg(double v) : v_(v) {}
    FormatArg(const char* v) : v_(v ? Variant(std::string(v)) : Variant(Value())) {}
    FormatArg(const std::string& v) : v_(v) {}
    FormatArg(std::string_view v) : v_(std::string(v)) {}
    FormatArg(const Value& v) : v_(v) {}

    const Variant& get() const { return v_; }

private:
    Variant v_;
};

std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args);

// printf-style formatting as the app's texts use it: %d %i %u %x %X %o (with h, l, ll, q, z
// length letters), %f %e %g (with precision), %s and %@, %%, and the flags - + space 0 # with a
// width. %@ prints a Value's description (absent gives "(null)"), a text as it is, a number as
// its digits. Integers and doubles are interchangeable for numeric conversions, a Value gives its
// intValue/doubleValue. A missing or mismatched argument never crashes: a numeric conversion then
// prints nothing and %@ / %s print "(null)". An unknown conversion is copied as it stands.
template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatArgs(fmt, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return formatArgs(fmt, list);
    }
}

}  // namespace kit
