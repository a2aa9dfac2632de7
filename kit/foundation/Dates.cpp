/*
 * Formats and parses dates with ICU on top of process-wide defaults. One mutex-guarded Defaults
 * holds the fallback zone and locale. Each call copies them under the lock, then builds its own
 * formatter or calendar outside it. Parsing tries the pattern as written, then tries once more
 * with its two-letter numeric fields shortened. The clock can be pinned, and it then moves with
 * the main run loop's clock.
 */
#include "kit/foundation/Dates.h"

#include "kit/foundation/RunLoop.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace kit {

namespace {

// Shared by every thread: timeZone and locale are touched only under mutex, which the 12/24-hour
// override functions also take.
struct Defaults {
    std::mutex mutex;
    std::string timeZone = "Asia/Shanghai";
    std::string locale = "zh_CN";
};

Defaults& defaults() {
    static Defaults d;
    return d;
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// For an id it does not recognise, ICU gives back its unknown zone rather than null, so comparing
// with getUnknown turns that into nullptr and lets callers fall back instead of using it silently.
std::unique_ptr<icu::TimeZone> knownZone(std::string_view id) {
    if (id.empty()) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(id)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// ICU formatters are not shared between threads; a fresh one per call is cheap enough for the
// handful of dates a screen shows.
std::unique_ptr<icu::SimpleDateFormat> formatter(std::string_view pattern, std::string_view zoneId) {
    // Copied under the lock, which is released before any ICU work, so building a formatter never
    // holds up other threads.
    std::string fallbackZone;
    std::string locale;
    {
        std::lock_guard lock(defaults().mutex);
        fallbackZone = defaults().timeZone;
        locale = defaults().locale;
    }
    std::unique_ptr<icu::TimeZone> zone = knownZone(zoneId);
    if (!zone) zone = knownZone(fallbackZone);
    if (!zone) return nullptr;

    UErrorCode status = U_ZERO_ERROR;
    auto fmt = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    fmt->adoptTimeZone(zone.release());
    // Non-lenient: out-of-range fields such as 30 February or month 13 make parse fail instead of
    // rolling over.
    fmt->setLenient(false);
    return fmt;
}

// ICU's strict parser wants both digits of "dd" (though not of "MM"), while the app writes
// dates such as "1990-1-5" and expects them read. The same pattern with one-letter numeric
// fields takes one or two digits and stays strict about the date itself.
std::string shortNumericFields(std::string_view pattern) {
    std::string out;
    bool quoted = false;
    // Walks runs of one repeated letter: in "yyyy-MM-dd" the runs are yyyy, -, MM, -, dd, so the
    // result is "yyyy-M-d".
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        // An odd run of quotes opens or closes literal text, while an even run (such as '' for one
        // quote character) leaves the state as it was.
        if (c == '\'' && run % 2 == 1) quoted = !quoted;  // "''" is a quote character itself
        bool numeric = std::string_view("dMHhKkms").find(c) != std::string_view::npos;
        // Only runs of exactly two shrink, so "yyyy", "MMM" (a month name) and anything quoted are
        // copied unchanged.
        out.append(!quoted && numeric && run == 2 ? 1 : run, c);
        i += run;
    }
    return out;
}

std::optional<double> parseWith(std::string_view text, std::string_view pattern, std::string_view zoneId) {
    auto fmt = formatter(pattern, zoneId);
    if (!fmt) return std::nullopt;
    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    UDate date = fmt->parse(input, position);
    // Rejects a parse error and trailing text alike: "1990-01-05x" stops at index 10 of 11 and
    // gives nothing.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return date / 1000.0;
}

}  // namespace

bool Dates::setDefaultTimeZone(std::string_view timeZoneId) {
    if (!knownZone(timeZoneId)) return false;
    std::lock_guard lock(defaults().mutex);
    defaults().timeZone = std::string(timeZoneId);
    return true;
}

std::string Dates::defaultTimeZone() {
    std::lock_guard lock(defaults().mutex);
    return defaults().timeZone;
}

void Dates::setDefaultLocale(std::string_view localeId) {
    std::lock_guard lock(defaults().mutex);
    defaults().locale = std::string(localeId);
}

std::string Dates::defaultLocale() {
    std::lock_guard lock(defaults().mutex);
    return defaults().locale;
}

std::string Dates::format(double secondsSince1970, std::string_view pattern, std::string_view timeZoneId) {
    if (!std::isfinite(secondsSince1970)) return {};
    auto fmt = formatter(pattern, timeZoneId);
    if (!fmt) return {};
    icu::UnicodeString text;
    fmt->format(secondsSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<double> Dates::parse(std::string_view text, std::string_view pattern,
                                   std::string_view timeZoneId) {
    if (pattern.empty()) return std::nullopt;
    if (auto date = parseWith(text, pattern, timeZoneId)) return date;
    std::string relaxed = shortNumericFields(pattern);
    // Nothing was shortened, so a second try would fail the same way.
    if (relaxed == pattern) return std::nullopt;
    // Example: "1990-1-5" under "yyyy-MM-dd" fails the first try and is read here under
    // "yyyy-M-d".
    return parseWith(text, relaxed, timeZoneId);
}

std::string Dates::dayOfMonth(double secondsSince1970, std::string_view timeZoneId) {
    return format(secondsSince1970, "dd", timeZoneId);
}

namespace {
struct PinnedNow {
    double at = 0;    // the pinned moment
    double loop = 0;  // the main loop's clock when it was pinned
};
std::optional<PinnedNow>& pinnedNow() {
    static std::optional<PinnedNow> pinned;
    return pinned;
}
}  // namespace

double Dates::now() {
    // Pinned at 1000 when the loop's clock read 50, a later loop reading of 80 gives 1030.
    if (const auto& pinned = pinnedNow()) return pinned->at + (RunLoop::main().now() - pinned->loop);
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Dates::pinNow(std::optional<double> secondsSince1970) {
    if (secondsSince1970)
        pinnedNow() = PinnedNow{*secondsSince1970, RunLoop::main().now()};
    else
        pinnedNow().reset();
}

std::string Dates::month(double secondsSince1970, std::string_view timeZoneId) {
    return format(secondsSince1970, "MM", timeZoneId);
}

namespace {
std::optional<bool>& hourCycleOverride() {
    static std::optional<bool> value;
    return value;
}
}  // namespace

void Dates::setUses24HourClockOverride(std::optional<bool> twentyFourHour) {
    std::lock_guard lock(defaults().mutex);
    hourCycleOverride() = twentyFourHour;
}

bool Dates::uses24HourClock() {
    std::string locale;
    {
        std::lock_guard lock(defaults().mutex);
        if (hourCycleOverride()) return *hourCycleOverride();
        locale = defaults().locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    // When ICU cannot give the locale's pattern, the answer is a 24-hour clock.
    if (U_FAILURE(status) || !generator) return true;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("j"), status);
    if (U_FAILURE(status)) return true;
    // Letters inside quotes are literal text, not the day period.
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        // Each quote flips the state, so the '' of a literal quote flips it twice and changes
        // nothing.
        if (c == u'\'') quoted = !quoted;
        else if (!quoted && c == u'a') return false;
    }
    // No unquoted 'a' was found: "HH:mm" ends here with true, while "ah:mm" returned false at its
    // 'a'.
    return true;
}

double Dates::startOfDay(double secondsSince1970, std::string_view timeZoneId) {
    std::string fallbackZone;
    {
        std::lock_guard lock(defaults().mutex);
        fallbackZone = defaults().timeZone;
    }
    std::unique_ptr<icu::TimeZone> zone = knownZone(timeZoneId);
    if (!zone) zone = knownZone(fallbackZone);
    // Unlike formatter, this falls back a third time to ICU's own default zone, so a day can still
    // be cut when neither id is known.
    if (!zone) zone.reset(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) return secondsSince1970;
    calendar.setTime(secondsSince1970 * 1000.0, status);
    const int32_t year = calendar.get(UCAL_YEAR, status);
    // UCAL_YEAR is the year within the era, so the era is kept too; without it, a year before 1 AD
    // would come back in the wrong era after clear().
    const int32_t era = calendar.get(UCAL_ERA, status);
    const int32_t month = calendar.get(UCAL_MONTH, status);
    const int32_t day = calendar.get(UCAL_DATE, status);
    // clear() drops the moment's hour, minute, second and millisecond, so only the date fields set
    // below count.
    calendar.clear();
    calendar.set(UCAL_ERA, era);
    calendar.set(year, month, day, 0, 0, 0);
    const UDate start = calendar.getTime(status);
    return U_FAILURE(status) ? secondsSince1970 : start / 1000.0;
}

}  // namespace kit
