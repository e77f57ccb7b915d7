/*
 * Turns a time point into text in two ways: localized through ICU, and in a fixed UTC form through
 * the C library. Both mediumDateTime overloads go through format, which also takes over the time
 * zone object it is given. If ICU gives no formatter, plain text in the process's local zone takes
 * its place.
 */
#include "Platform/DateFormat.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace platform::date {
namespace {

using Clock = std::chrono::system_clock;

// UDate counts milliseconds since 1970 as a double, so anything finer is dropped.
UDate toUDate(Clock::time_point when) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

// Used only when the locale data cannot give a formatter: a readable local date and time.
std::string plainLocalDateTime(Clock::time_point when) {
    std::time_t seconds = Clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

std::string format(Clock::time_point when, const icu::Locale& locale, icu::TimeZone* zone) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    if (!formatter) {
        // No formatter exists to adopt the zone, so it is freed here; deleting null does nothing.
        delete zone;
        return plainLocalDateTime(when);
    }
    if (zone) {
        // The formatter owns the zone from here on, so it must not be deleted again. Without a
        // zone the formatter keeps ICU's default one.
        formatter->adoptTimeZone(zone);
    }
    icu::UnicodeString text;
    formatter->format(toUDate(when), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::string mediumDateTime(Clock::time_point when) {
    return format(when, icu::Locale::getDefault(), nullptr);
}

std::string mediumDateTime(Clock::time_point when, const std::string& localeId, const std::string& zoneId) {
    return format(when, icu::Locale(localeId.c_str()),
                  icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
}

std::string internetDateTimeWithFractionalSeconds(Clock::time_point when) {
    // Flooring keeps the fraction between 0 and 999 before 1970 too: one millisecond before the
    // epoch gives second -1 and 999 ms, written as 1969-12-31T23:59:59.999Z.
    auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(when);
    auto seconds = std::chrono::floor<std::chrono::seconds>(milliseconds);
    std::time_t moment = Clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&moment, &utc);
    char buffer[40];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(buffer + length, sizeof buffer - length, ".%03dZ",
                  static_cast<int>((milliseconds - seconds).count()));
    return buffer;
}

}  // namespace platform::date
