/*
 * Turns a reply's "time" value into seconds. It accepts a number, or a text that from_chars reads
 * to its very end, and it rejects values that are not finite or fall outside the two bounds.
 */
#include "net/ServerTime.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {
// 2000-01-01 and 2100-01-01, 00:00 UTC.
constexpr double kEarliest = 946684800;
constexpr double kLatest = 4102444800;
}  // namespace

std::optional<double> ServerTime::seconds(const kit::Value& time) {
    double seconds = 0;
    if (time.isNumber()) {
        seconds = time.doubleValue();
    } else if (const std::string* text = time.text()) {
        const char* end = text->data() + text->size();
        auto [ptr, ec] = std::from_chars(text->data(), end, seconds);
        // Example: "1700000000" parses whole and passes. With a trailing space, parsing stops
        // before the space, ptr misses end, and nothing is returned.
        if (text->empty() || ec != std::errc() || ptr != end) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(seconds) || seconds < kEarliest || seconds >= kLatest) return std::nullopt;
    return seconds;
}
