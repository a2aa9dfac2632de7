/*
 * Date helpers for times given as seconds since 1970 in a double. "now" is passed in, so results
 * can be computed for any moment, and currentTime supplies the real one. The text descriptions
 * pick a pattern or a localized string by how far a date lies from now and format it through
 * kit::Dates. Day comparisons use the local day text "yyyy-MM-dd", and components reads calendar
 * fields back from formatted text, so every result follows the local calendar and time zone.
 */
#include "support/NSDate+Category.h"

#include "kit/foundation/Dates.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/LocalizedStrings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace NSDateCategory {
namespace {

std::string localized(const char* key) { return kit::LocalizedStrings::text(key); }

std::string format(double date, const std::string& pattern) { return kit::Dates::format(date, pattern); }

std::string dayText(double date) { return format(date, "yyyy-MM-dd"); }

// Seconds between the day texts of two dates, each read back at 00:00.
double dayDistance(double later, double earlier) {
    auto a = kit::Dates::parse(dayText(later), "yyyy-MM-dd");
    auto b = kit::Dates::parse(dayText(earlier), "yyyy-MM-dd");
    // Returns 0 when either text fails to parse.
    return a && b ? *a - *b : 0;
}

}  // namespace

double currentTime() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

double dateWithTimeIntervalInMilliSecondSince1970(double timeInterval) {
    // Values above the threshold are read as milliseconds: 1.5e12 becomes 1.5e9 seconds, while
    // 1.5e9 is kept as it is.
    return timeInterval > 140000000000.0 ? timeInterval / 1000 : timeInterval;
}

double timeIntervalSince1970InMilliSecond(double date) { return date * 1000; }

std::string formattedTime(double date, double now) {
    const double startOfToday = kit::Dates::startOfDay(now);
    const double seconds = date - startOfToday;
    if (!std::isfinite(seconds)) return {};
    // Hours are counted from the start of today and truncated toward zero: a date 3.5 hours before
    // today's start gives -3, and one 13.2 hours after gives 13.
    const auto hours = static_cast<std::int64_t>(std::trunc(seconds / 3600));
    const bool twentyFour = kit::Dates::uses24HourClock();
    std::string pattern;
    // Covers the start of today up to 25 hours later. A 12-hour clock picks one of four localized
    // patterns by hour band: up to 6, 7 to 11, 12 to 17, and later.
    if (hours >= 0 && hours <= 24) {
        if (twentyFour)
            pattern = "HH:mm";
        else if (hours <= 6)
            pattern = localized("NSDateCategory.text9");
        else if (hours <= 11)
            pattern = localized("NSDateCategory.text10");
        else if (hours <= 17)
            pattern = localized("NSDateCategory.text11");
        else
            pattern = localized("NSDateCategory.text12");
    } else if (hours >= -24 && hours <= -1) {
        pattern = localized(twentyFour ? "NSDateCategory.text8" : "NSDateCategory.text13");
    } else {
        // Anything further away shows only its date.
        pattern = "yyyy-MM-dd";
    }
    return format(date, pattern);
}

std::string formattedTimeFromTimeInterval(std::int64_t milliseconds, double now) {
    return formattedTime(dateWithTimeIntervalInMilliSecondSince1970(static_cast<double>(milliseconds)), now);
}

std::string timeIntervalDescription(double date, double now) {
    // s is negative for a past date; anything less than a minute ago, or in the future, gets the
    // first text.
    const double s = date - now;
    if (s > -60) return localized("NSDateCategory.text1");
    if (s > -3600) return kit::format(localized("NSDateCategory.text2"), -s / 60);
    // For example, 2 hours 30 minutes ago gives s = -9000, which fails the hour test, passes the
    // day test and formats text3 with 2.5.
    if (s > -86400) return kit::format(localized("NSDateCategory.text3"), -s / 3600);
    // Under 30 days counts days, under 365 days formats the date with a localized pattern, and
    // beyond that counts years of 365 days.
    if (s > -2592000) return kit::format(localized("NSDateCategory.text4"), -s / 86400);
    if (s > -31536000) return format(date, localized("NSDateCategory.text5"));
    return kit::format(localized("NSDateCategory.text6"), -s / 31536000);
}

std::string minuteDescription(double date, double now) {
    // A date on the same local day shows only its time.
    if (dayText(date) == dayText(now)) return format(date, "ah:mm");
    const double apart = dayDistance(now, date);
    // Exactly one day apart by day text means the day before; less than seven days apart shows the
    // weekday name.
    if (apart == 86400) return kit::format(localized("NSDateCategory.text7"), format(date, "ah:mm"));
    if (apart < 604800) return format(date, "EEEE ah:mm");
    return format(date, "yyyy-MM-dd ah:mm");
}

std::string formattedDateDescription(double date, double now) {
    // Elapsed seconds, truncated. The minute and hour counts use integer division, so 7500 seconds
    // gives 2 hours.
    const auto e = static_cast<std::int64_t>(std::trunc(now - date));
    if (e <= 59) return localized("NSDateCategory.text1");
    if (e <= 3599) return kit::format(localized("NSDateCategory.text2"), static_cast<double>(e / 60));
    // Counts hours for up to six hours; only older dates go on to the day checks.
    if (e <= 21599) return kit::format(localized("NSDateCategory.text3"), static_cast<double>(e / 3600));
    if (dayText(date) == dayText(now)) return kit::format(localized("NSDateCategory.text14"), format(date, "HH:mm"));
    if (dayDistance(now, date) == 86400)
        return kit::format(localized("NSDateCategory.text7"), format(date, "HH:mm"));
    return format(date, "yyyy-MM-dd HH:mm");
}

DateComponents components(double date) {
    DateComponents c;
    const std::string text = format(date, "yyyy M d H m s w");
    // The fields are separated by spaces so sscanf reads them in order; any field it cannot read
    // keeps the value c was constructed with.
    std::sscanf(text.c_str(), "%d %d %d %d %d %d %d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second,
                &c.week);
    // The local day counted from 1970-01-01, a Thursday.
    if (const auto local = kit::Dates::parse(dayText(date), "yyyy-MM-dd", "UTC")) {
        const auto days = static_cast<std::int64_t>(std::floor(*local / 86400));
        // Sunday counts as 1: day 0, 1970-01-01, gives (0 + 4) % 7 + 1 = 5, Thursday. The second
        // modulo keeps days before 1970 in range.
        c.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
    }
    // Which occurrence of its weekday the date is within the month; the 15th gives 3.
    c.nthWeekday = (c.day - 1) / 7 + 1;
    return c;
}

double dateAtStartOfDay(double date) { return kit::Dates::startOfDay(date); }

bool isEqualToDateIgnoringTime(double date, double other) { return dayText(date) == dayText(other); }

bool isSameWeekAsDate(double date, double other) {
    // Equal week numbers alone could match weeks in different years, so the dates must also be
    // under seven days apart.
    return components(date).week == components(other).week && std::trunc(std::abs(date - other)) < 604800;
}

bool isSameMonthAsDate(double date, double other) { return format(date, "yyyy-MM") == format(other, "yyyy-MM"); }
bool isSameYearAsDate(double date, double other) { return components(date).year == components(other).year; }
bool isNextYear(double date, double now) { return components(date).year == components(now).year + 1; }
bool isLastYear(double date, double now) { return components(now).year == components(date).year + 1; }

bool isTypicallyWeekend(double date) {
    const int day = components(date).weekday;
    // In the numbering components uses, Sunday is 1 and Saturday is 7.
    return day == 1 || day == 7;
}

DateComponents componentsWithOffsetFromDate(double date, double from) {
    // Whole months first (a month counts once its day and time are reached), then the rest in
    // weeks, days, hours, minutes and seconds.
    const double sign = date < from ? -1 : 1;
    const double later = std::max(date, from), earlier = std::min(date, from);
    const DateComponents a = components(earlier), b = components(later);
    int months = (b.year - a.year) * 12 + (b.month - a.month);
    const auto rest = [](const DateComponents& c) { return ((c.day * 24 + c.hour) * 60 + c.minute) * 60 + c.second; };
    // Example: from Jan 31 10:00 to Mar 1 09:00, the calendar count gives 2 months, which drops to
    // 1 because the 1st at 09:00 comes before the 31st at 10:00.
    if (rest(b) < rest(a)) --months;
    double anchor = earlier;
    if (months > 0) {
        const int total = a.month - 1 + months;
        const int y = a.year + total / 12, m = total % 12 + 1;
        int d = a.day;
        std::optional<double> moved;
        // d counts down from the start's day until the text parses, so Jan 31 plus one month lands
        // on February's last valid day.
        while (!moved && d > 0)  // the 31st of a shorter month is its last day
            moved = kit::Dates::parse(kit::format("%d-%d-%d %d:%d:%d", y, m, d--, a.hour, a.minute, a.second),
                                      "yyyy-M-d H:m:s");
        if (moved) anchor = *moved;
    }
    // The whole seconds from the anchor are split into weeks and smaller units, and each unit
    // takes the same sign.
    auto left = static_cast<std::int64_t>(later - anchor);
    DateComponents c;
    const int s = static_cast<int>(sign);
    c.year = s * (months / 12);
    c.month = s * (months % 12);
    c.week = s * static_cast<int>(left / 604800);
    left %= 604800;
    c.day = s * static_cast<int>(left / 86400);
    left %= 86400;
    c.hour = s * static_cast<int>(left / 3600);
    left %= 3600;
    c.minute = s * static_cast<int>(left / 60);
    c.second = s * static_cast<int>(left % 60);
    return c;
}

std::int64_t distanceInDaysToDate(double date, double other) {
    // Whole days as the calendar counts them: a day is complete once the clock shows the start's
    // time again, whatever the length of the days between (23:00 Saturday to 08:00 Monday is one).
    const double later = std::max(date, other), earlier = std::min(date, other);
    // llround absorbs days of 23 or 25 hours: 90000 / 86400 rounds to 1.
    auto days = static_cast<std::int64_t>(std::llround(dayDistance(later, earlier) / 86400));
    const auto clock = [](double moment) {
        const DateComponents c = components(moment);
        return (c.hour * 60.0 + c.minute) * 60 + c.second + (moment - std::floor(moment));
    };
    if (days > 0 && clock(later) < clock(earlier)) --days;
    // The result is positive when other is the later date.
    return date <= other ? days : -days;
}

// Rounds to the nearest hour by adding half an hour first: 10:30 gives 11 and 10:29 gives 10.
int nearestHour(double now) { return components(now + 1800).hour; }

}  // namespace NSDateCategory

std::string DateFormatter::stringFromDate(double date) const {
    // An empty dateFormat gives an empty string instead of a formatted date.
    return dateFormat.empty() ? std::string() : kit::Dates::format(date, dateFormat);
}
