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

}  // namespace NSDateCategory

// The date-formatter helpers: a formatter is its pattern here.
namespace NSDateFormatterCategory {
inline std::string dateFormatterWithFormat(std::string format) { return format; }
inline std::string defaultDateFormatter() { return "yyyy-MM-dd HH:mm:ss"; }
}  // namespace NSDateFormatterCategory
