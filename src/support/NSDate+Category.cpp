#include "support/NSDate+Category.h"

#include <chrono>
#include <cmath>

#include "kit/foundation/Dates.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/LocalizedStrings.h"

namespace NSDateCategory {
namespace {

std::string localized(const char* key) { return kit::LocalizedStrings::text(key); }

std::string format(double date, const std::string& pattern) { return kit::Dates::format(date, pattern); }

std::string dayText(double date) { return format(date, "yyyy-MM-dd"); }

// Seconds between the day texts of two dates, each read back at 00:00.
double dayDistance(double later, double earlier) {
    auto a = kit::Dates::parse(dayText(later), "yyyy-MM-dd");
    auto b = kit::Dates::parse(dayText(earlier), "yyyy-MM-dd");
    return a && b ? *a - *b : 0;
}

}  // namespace

double currentTime() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

double dateWithTimeIntervalInMilliSecondSince1970(double timeInterval) {
    return timeInterval > 140000000000.0 ? timeInterval / 1000 : timeInterval;
}

double timeIntervalSince1970InMilliSecond(double date) { return date * 1000; }

std::string formattedTime(double date, double now) {
    const double startOfToday = kit::Dates::startOfDay(now);
    const double seconds = date - startOfToday;
    if (!std::isfinite(seconds)) return {};
    const auto hours = static_cast<std::int64_t>(std::trunc(seconds / 3600));
    const bool twentyFour = kit::Dates::uses24HourClock();
    std::string pattern;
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
        pattern = "yyyy-MM-dd";
    }
    return format(date, pattern);
}

std::string formattedTimeFromTimeInterval(std::int64_t milliseconds, double now) {
    return formattedTime(dateWithTimeIntervalInMilliSecondSince1970(static_cast<double>(milliseconds)), now);
}

std::string timeIntervalDescription(double date, double now) {
    const double s = date - now;
    if (s > -60) return localized("NSDateCategory.text1");
    if (s > -3600) return kit::format(localized("NSDateCategory.text2"), -s / 60);
    if (s > -86400) return kit::format(localized("NSDateCategory.text3"), -s / 3600);
    if (s > -2592000) return kit::format(localized("NSDateCategory.text4"), -s / 86400);
    if (s > -31536000) return format(date, localized("NSDateCategory.text5"));
    return kit::format(localized("NSDateCategory.text6"), -s / 31536000);
}

std::string minuteDescription(double date, double now) {
    if (dayText(date) == dayText(now)) return format(date, "ah:mm");
    const double apart = dayDistance(now, date);
    if (apart == 86400) return kit::format(localized("NSDateCategory.text7"), format(date, "ah:mm"));
    if (apart < 604800) return format(date, "EEEE ah:mm");
    return format(date, "yyyy-MM-dd ah:mm");
}

std::string formattedDateDescription(double date, double now) {
    const auto e = static_cast<std::int64_t>(std::trunc(now - date));
    if (e <= 59) return localized("NSDateCategory.text1");
    if (e <= 3599) return kit::format(localized("NSDateCategory.text2"), static_cast<double>(e / 60));
    if (e <= 21599) return kit::format(localized("NSDateCategory.text3"), static_cast<double>(e / 3600));
    if (dayText(date) == dayText(now)) return kit::format(localized("NSDateCategory.text14"), format(date, "HH:mm"));
    if (dayDistance(now, date) == 86400)
        return kit::format(localized("NSDateCategory.text7"), format(date, "HH:mm"));
    return format(date, "yyyy-MM-dd HH:mm");
}

}  // namespace NSDateCategory
