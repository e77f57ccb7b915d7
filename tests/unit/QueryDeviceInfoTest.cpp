/*
 * Feeds fixed version numbers and raw model data to the text functions of QueryDeviceInfo, so the
 * results do not depend on the machine running the tests.
 */
#include "SentryClient/helpers/QueryDeviceInfo.hpp"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

TEST(QueryDeviceInfoTest, OSVersionAlwaysWritesThePatchNumber) {
    EXPECT_EQ(QueryDeviceInfo::osVersionText({12, 4, 0}), "macOS 12.4.0");
    EXPECT_EQ(QueryDeviceInfo::osVersionText({13, 0, 1}), "macOS 13.0.1");
    EXPECT_EQ(QueryDeviceInfo::osVersionText({0, 0, 0}), "macOS 0.0.0");
}

// The s suffix keeps embedded NUL characters, where a plain literal would end at the first one.
// Spaces are not trimmed, and missing data or invalid UTF-8 gives an empty model.
TEST(QueryDeviceInfoTest, MachineModelIsTrimmedOfControlCharactersAtBothEnds) {
    struct Case {
        std::optional<std::string> data;
        std::string model;
    };
    const Case cases[] = {
        {"MacBookPro18,3\0"s, "MacBookPro18,3"},
        {"Standard PC (Q35 + ICH9, 2009)\n"s, "Standard PC (Q35 + ICH9, 2009)"},
        // Cf as well as Cc: a byte-order mark in front, a zero-width space behind.
        {"\xEF\xBB\xBF\tRaspberry Pi 4 Model B\xE2\x80\x8B\0\0"s, "Raspberry Pi 4 Model B"},
        {"Inner\tcontrol\0kept\n"s, "Inner\tcontrol\0kept"s},
        {" spaced "s, " spaced "},
        {"\0\n"s, ""},
        {""s, ""},
        {"\xFF\xFE model"s, ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryDeviceInfo::machineModelText(c.data), c.model) << c.data.value_or("(none)");
    }
}

}  // namespace
