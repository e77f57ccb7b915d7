/*
 * Checks that Regex follows ICU's rules on UTF-8 text, tells a group that took no part from one
 * that matched nothing, and throws an NSError for a bad pattern.
 */
#include "Platform/Regex.hpp"

#include <gtest/gtest.h>

using platform::Regex;

TEST(RegexTest, FirstMatchAndOptionalGroups) {
    Regex port("(?::(\\d+))?$");
    auto withPort = port.firstMatch("proxy.example:3128");
    ASSERT_TRUE(withPort);
    EXPECT_EQ(withPort->groups[1], "3128");
    // The pattern still matches, with an empty match at the end of the text, while the optional
    // group stays unset.
    auto without = port.firstMatch("proxy.example");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->groups[0], "");
    EXPECT_FALSE(without->groups[1].has_value());
}

TEST(RegexTest, IcuMeaningOfDigitsDotAndLazyGroups) {
    // Arabic-Indic digits are decimal digits to ICU.
    EXPECT_EQ(Regex("(\\d+)").firstMatch("port \xD9\xA3\xD9\xA1")->groups[1], "\xD9\xA3\xD9\xA1");
    EXPECT_EQ(Regex("Server: (.*)\n").firstMatch("x\nServer: a b\nPort: 1\n")->groups[1], "a b");
    // The lazy group stops at the first "-dapi"; a greedy one would give "qa-dapi".
    EXPECT_EQ(Regex("tarn-(.*?)-dapi").firstMatch("https://tarn-qa-dapi-dapi.example")->groups[1], "qa");
    EXPECT_FALSE(Regex("tarn-(.*?)-dapi").firstMatch("TARN-qa-DAPI"));
}

TEST(RegexTest, InvalidPatternIsThePlatformsError) {
    try {
        Regex bad("(unclosed");
        FAIL();
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.code(), 2048);
        EXPECT_EQ(error.localizedDescription(), "The value \u201C(unclosed\u201D is invalid.");
    }
}
