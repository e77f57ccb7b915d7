#pragma once

#include <chrono>
#include <string>

namespace platform::date {

// The moment in the localized medium date style and medium time style ("Jan 5, 2025, 3:04:05 PM" in
// American English), in the current locale and time zone.
std::string mediumDateTime(std::chrono::system_clock::time_point when);
// The same in a named locale ("en_US") and time zone ("UTC", "Europe/Berlin").
std::string mediumDateTime(std::chrono::system_clock::time_point when, const std::string& localeId,
                           const std::string& zoneId);

// The moment as the platform's ISO 8601 formatter writes it with the internet date-time and
// fractional-seconds options in its default zone, UTC: "2024-01-02T15:04:05.678Z" (RFC 3339, the
// milliseconds truncated).
std::string internetDateTimeWithFractionalSeconds(std::chrono::system_clock::time_point when);

}  // namespace platform::date
