#include "Platform/DateFormat.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(DateFormatTest, MediumDateAndTimeFollowTheLocaleAndTimeZone) {
    const system_clock::time_point moment = sys_days{2024y / January / 2} + 15h + 4min + 5s + 678ms;
    struct Case {
        const char* locale;
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "UTC", "Jan 2, 2024, 3:04:05\u202FPM"},
        {"de_DE", "Europe/Berlin", "02.01.2024, 16:04:05"},
        {"en_GB", "Asia/Tokyo", "3 Jan 2024, 00:04:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::date::mediumDateTime(moment, c.locale, c.zone), c.expected)
            << c.locale << " " << c.zone;
    }
}
