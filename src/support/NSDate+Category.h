#pragma once

#include <cstdint>
#include <string>

// The chat's time-stamp wording. A date is seconds since 1970-01-01 00:00 UTC; "now" defaults to
// the wall clock and is a parameter so the wording can be checked at any moment. All wording uses
// the device's time zone and clock style and the localized texts "NSDateCategory.text1" to "14".
namespace NSDateCategory {

double currentTime();

// A stamp above 140,000,000,000 is milliseconds; anything else (also exactly that) is seconds.
double dateWithTimeIntervalInMilliSecondSince1970(double timeInterval);
double timeIntervalSince1970InMilliSecond(double date);

// The chat's time row: today the time (24-hour) or a period-of-day wording (12-hour), yesterday
// the yesterday wording, otherwise the date. The hour offset from the start of today is truncated
// toward zero, so up to 24 whole hours either side of midnight count as today or yesterday.
std::string formattedTime(double date, double now = currentTime());
std::string formattedTimeFromTimeInterval(std::int64_t milliseconds, double now = currentTime());

std::string timeIntervalDescription(double date, double now = currentTime());
std::string minuteDescription(double date, double now = currentTime());
std::string formattedDateDescription(double date, double now = currentTime());

// The calendar fields of a date in the device's zone (weekday 1 is Sunday; nthWeekday counts that
// weekday's occurrences in the month), or the difference between two dates in those units.
struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, week = 0, weekday = 0, nthWeekday = 0;
};
DateComponents components(double date);

// Moments relative to now or to a date: whole days of 86400 s, hours of 3600 s, minutes of 60 s.
inline double dateWithDaysFromNow(std::int64_t n, double now = currentTime()) { return now + n * 86400.0; }
inline double dateWithDaysBeforeNow(std::int64_t n, double now = currentTime()) { return now - n * 86400.0; }
inline double dateTomorrow(double now = currentTime()) { return dateWithDaysFromNow(1, now); }
inline double dateYesterday(double now = currentTime()) { return dateWithDaysBeforeNow(1, now); }
inline double dateWithHoursFromNow(std::int64_t n, double now = currentTime()) { return now + n * 3600.0; }
inline double dateWithHoursBeforeNow(std::int64_t n, double now = currentTime()) { return now - n * 3600.0; }
inline double dateWithMinutesFromNow(std::int64_t n, double now = currentTime()) { return now + n * 60.0; }
inline double dateWithMinutesBeforeNow(std::int64_t n, double now = currentTime()) { return now - n * 60.0; }
inline double dateByAddingDays(double date, std::int64_t n) { return date + n * 86400.0; }
inline double dateBySubtractingDays(double date, std::int64_t n) { return date - n * 86400.0; }
inline double dateByAddingHours(double date, std::int64_t n) { return date + n * 3600.0; }
inline double dateBySubtractingHours(double date, std::int64_t n) { return date - n * 3600.0; }
inline double dateByAddingMinutes(double date, std::int64_t n) { return date + n * 60.0; }
inline double dateBySubtractingMinutes(double date, std::int64_t n) { return date - n * 60.0; }
double dateAtStartOfDay(double date);

// Comparisons by calendar fields.
bool isEqualToDateIgnoringTime(double date, double other);
inline bool isToday(double date, double now = currentTime()) { return isEqualToDateIgnoringTime(date, now); }
inline bool isTomorrow(double date, double now = currentTime()) {
    return isEqualToDateIgnoringTime(date, dateTomorrow(now));
}
inline bool isYesterday(double date, double now = currentTime()) {
    return isEqualToDateIgnoringTime(date, dateYesterday(now));
}
// The same week of the year and less than a week apart.
bool isSameWeekAsDate(double date, double other);
inline bool isThisWeek(double date, double now = currentTime()) { return isSameWeekAsDate(date, now); }
inline bool isNextWeek(double date, double now = currentTime()) { return isSameWeekAsDate(date, now + 604800); }
inline bool isLastWeek(double date, double now = currentTime()) { return isSameWeekAsDate(date, now - 604800); }
bool isSameMonthAsDate(double date, double other);
inline bool isThisMonth(double date, double now = currentTime()) { return isSameMonthAsDate(date, now); }
bool isSameYearAsDate(double date, double other);
inline bool isThisYear(double date, double now = currentTime()) { return isSameYearAsDate(date, now); }
bool isNextYear(double date, double now = currentTime());
bool isLastYear(double date, double now = currentTime());
inline bool isEarlierThanDate(double date, double other) { return date < other; }
inline bool isLaterThanDate(double date, double other) { return date > other; }
inline bool isInFuture(double date, double now = currentTime()) { return date > now; }
inline bool isInPast(double date, double now = currentTime()) { return date < now; }
bool isTypicallyWeekend(double date);
inline bool isTypicallyWorkday(double date) { return !isTypicallyWeekend(date); }

// Distances, truncated toward zero.
DateComponents componentsWithOffsetFromDate(double date, double from);
inline std::int64_t minutesAfterDate(double date, double other) { return static_cast<std::int64_t>((date - other) / 60); }
inline std::int64_t minutesBeforeDate(double date, double other) { return static_cast<std::int64_t>((other - date) / 60); }
inline std::int64_t hoursAfterDate(double date, double other) { return static_cast<std::int64_t>((date - other) / 3600); }
inline std::int64_t hoursBeforeDate(double date, double other) { return static_cast<std::int64_t>((other - date) / 3600); }
inline std::int64_t daysAfterDate(double date, double other) { return static_cast<std::int64_t>((date - other) / 86400); }
inline std::int64_t daysBeforeDate(double date, double other) { return static_cast<std::int64_t>((other - date) / 86400); }
// Whole days from `date` to `other` in the device's calendar (negative when `other` is earlier).
std::int64_t distanceInDaysToDate(double date, double other);
// The hour of half an hour from now (the date itself plays no part).
int nearestHour(double now = currentTime());

inline int hour(double date) { return components(date).hour; }
inline int minute(double date) { return components(date).minute; }
inline int seconds(double date) { return components(date).second; }
inline int day(double date) { return components(date).day; }
inline int month(double date) { return components(date).month; }
inline int week(double date) { return components(date).week; }
inline int weekday(double date) { return components(date).weekday; }
inline int nthWeekday(double date) { return components(date).nthWeekday; }
inline int year(double date) { return components(date).year; }

}  // namespace NSDateCategory

// The shared date formatter: a pattern applied in the device's zone and locale.
struct DateFormatter {
    std::string dateFormat;  // none: the platform's defaults, which write nothing
    std::string stringFromDate(double date) const;
};

namespace NSDateFormatterCategory {
inline DateFormatter dateFormatter() { return {}; }
inline DateFormatter dateFormatterWithFormat(std::string format) { return {std::move(format)}; }
inline DateFormatter defaultDateFormatter() { return dateFormatterWithFormat("yyyy-MM-dd HH:mm:ss"); }
}  // namespace NSDateFormatterCategory
