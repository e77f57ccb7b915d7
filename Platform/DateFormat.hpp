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

}  // namespace platform::date
