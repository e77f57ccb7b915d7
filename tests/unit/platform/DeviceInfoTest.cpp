/*
 * Tests the functions that turn a Linux os-release text into system version details: parsing the
 * variables, splitting the version id into numbers, and joining the pretty name with the kernel
 * release. They work on values passed in, so the results do not depend on the distribution the
 * tests run on.
 */
#include "Platform/DeviceInfo.hpp"

#include <gtest/gtest.h>

using namespace platform::device;

namespace {

TEST(DeviceInfoTest, OSReleaseVariablesAreReadAsTheShellReadsThem) {
    // Surrounding quotes of either kind are removed, and an escaped quote inside double quotes
    // becomes a plain one. The comment, the blank line, the line without a name and the line
    // without an equals sign leave no entry.
    auto variables = parseOSRelease(
        "# written by the distribution\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME='Debian GNU/Linux'\n"
        "VERSION_ID=\"12\"\n"
        "ID=debian\n"
        "\n"
        "VARIANT=\"Say \\\"hi\\\"\"\n"
        "=orphan\n"
        "no equals sign\n");
    EXPECT_EQ(variables,
              (std::map<std::string, std::string>{{"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
                                                  {"NAME", "Debian GNU/Linux"},
                                                  {"VERSION_ID", "12"},
                                                  {"ID", "debian"},
                                                  {"VARIANT", "Say \"hi\""}}));
}

TEST(DeviceInfoTest, VersionIdSplitsIntoMajorMinorAndPatchWithMissingPartsZero) {
    struct Case {
        const char* id;
        long major, minor, patch;
    };
    // Digits at the start of a part count and what follows them does not: "39-beta" gives 39,
    // while "11.x" gives 11 with minor 0. "04" is read as 4, and a fourth part is ignored.
    const Case cases[] = {
        {"12", 12, 0, 0}, {"22.04", 22, 4, 0},  {"3.19.1", 3, 19, 1}, {"1.2.3.4", 1, 2, 3},
        {"", 0, 0, 0},    {"rolling", 0, 0, 0}, {"11.x", 11, 0, 0},   {"39-beta", 39, 0, 0},
    };
    for (const Case& c : cases) {
        OperatingSystemVersion version = versionFromID(c.id);
        EXPECT_EQ(version.majorVersion, c.major) << c.id;
        EXPECT_EQ(version.minorVersion, c.minor) << c.id;
        EXPECT_EQ(version.patchVersion, c.patch) << c.id;
    }
}

TEST(DeviceInfoTest, VersionTextIsThePrettyNameAndTheKernelRelease) {
    EXPECT_EQ(versionString({{"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}}, "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)");
    // Without a pretty name the text starts with "Linux"; with an empty kernel release the
    // parenthesis is left out altogether.
    EXPECT_EQ(versionString({}, "6.8.0"), "Linux (Kernel 6.8.0)");
    EXPECT_EQ(versionString({{"PRETTY_NAME", "Alpine Linux v3.19"}}, ""), "Alpine Linux v3.19");
}

}  // namespace
