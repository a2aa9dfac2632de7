#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

// Dates as the app writes and reads them: ICU date patterns ("dd", "MM", "yyyy-MM-dd HH:mm:ss",
// "YYYY" for the week-based year, "ah:mm") over seconds since 1970-01-01 00:00 UTC, in a time
// zone. An empty zone id means the process default (the device's zone, set by Device; the app
// starts on Asia/Shanghai); an id ICU does not know also falls back to the default, so a bad
// stored setting cannot turn dates into GMT silently. Safe to call from any thread.
class Dates {
public:
    // Returns false and keeps the current default when ICU does not know the id.
    static bool setDefaultTimeZone(std::string_view timeZoneId);
    static std::string defaultTimeZone();
    // Locale of the wordings ("a", "EEEE"); the app's texts are Chinese, so "zh_CN" by default.
    static void setDefaultLocale(std::string_view localeId);
    static std::string defaultLocale();

    // The empty text when the moment is not a finite number.
    static std::string format(double secondsSince1970, std::string_view pattern,
                              std::string_view timeZoneId = {});
    // Strict: the whole text must match the pattern and name a real date, so "2001-2-30" or a
    // month 13 gives nothing. Numeric fields may have fewer digits than the pattern ("1990-1-5").
    static std::optional<double> parse(std::string_view text, std::string_view pattern,
                                       std::string_view timeZoneId = {});

    // The wall clock: seconds since 1970. Pinned (tests), it is the pinned moment plus the time the
    // main loop's clock has run since, so a virtual clock moves the date too.
    static double now();
    static void pinNow(std::optional<double> secondsSince1970);

    // Day of the month ("dd", "05") and month ("MM", "11") as the settings store keeps them.
    static std::string dayOfMonth(double secondsSince1970, std::string_view timeZoneId = {});
    static std::string month(double secondsSince1970, std::string_view timeZoneId = {});

    // The device's clock style: the locale's preferred hour pattern (skeleton "j") without the
    // day period "a" is a 24-hour clock, unless the device setting below says otherwise.
    static bool uses24HourClock();
    // The device's 12/24-hour switch: nothing follows the locale.
    static void setUses24HourClockOverride(std::optional<bool> twentyFourHour);
    // 00:00:00 of the day the moment falls on (Gregorian calendar, the zone or the default zone).
    static double startOfDay(double secondsSince1970, std::string_view timeZoneId = {});
};

}  // namespace kit
