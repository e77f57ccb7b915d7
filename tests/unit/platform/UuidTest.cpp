/*
 * Generates a hundred identifiers and checks their form, case and uniqueness, then tries two texts
 * that must be refused.
 */
#include "Platform/Uuid.hpp"

#include <gtest/gtest.h>
#include <set>

TEST(UuidTest, NewIdentifiersAreCanonicalUpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = platform::uuid::newUuidString();
        ASSERT_TRUE(platform::uuid::isUuidText(id)) << id;
        for (char c : id) {
            EXPECT_FALSE(c >= 'a' && c <= 'z') << id;
        }
        // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters, and holds the version
        // digit.
        EXPECT_EQ(id[14], '4');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(platform::uuid::isUuidText("not-a-uuid"));
    // A valid identifier with one character too many.
    EXPECT_FALSE(platform::uuid::isUuidText("E621E1F8-C36C-495A-93FC-0C247A3E6E5FX"));
}
