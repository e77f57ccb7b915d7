/*
 * Fixes two date texts: a medium date and time shaped by locale and time zone, and an internet
 * timestamp in UTC. Both take the moment as an argument, so the results do not depend on the
 * clock.
 */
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
    // The same moment, 15:04:05 UTC, is 16:04:05 in Berlin in winter and 00:04:05 on the next day
    // in Tokyo, nine hours ahead. The en_US text has a narrow no-break space before PM, which an
    // ordinary space would not match.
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

TEST(DateFormatTest, InternetDateTimeIsUtcWithThreeFractionalDigits) {
    const system_clock::time_point moment = sys_days{2024y / January / 2} + 15h + 4min + 5s + 678ms;
    EXPECT_EQ(platform::date::internetDateTimeWithFractionalSeconds(moment), "2024-01-02T15:04:05.678Z");
    // 999999 microseconds give .999: the fraction is cut, since rounding would carry into the year
    // 2000.
    EXPECT_EQ(platform::date::internetDateTimeWithFractionalSeconds(sys_days{1999y / December / 31} + 23h +
                                                                    59min + 59s + 999999us),
              "1999-12-31T23:59:59.999Z");
    EXPECT_EQ(platform::date::internetDateTimeWithFractionalSeconds(sys_days{2025y / March / 9}),
              "2025-03-09T00:00:00.000Z");
}
