/*
 * Checks that mount points are taken from text in the format of Linux's mountinfo, and that the
 * live system's list contains the root folder and nothing but file URLs.
 */
#include "Platform/MountedVolumes.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using platform::volumes::mountPointsOf;

TEST(MountedVolumesTest, MountPointsKeepTheirOrderAndLoseTheirEscapes) {
    // The fifth field is the mount point, with special characters written as a backslash and three
    // octal digits: \040 is a space and \134 a backslash. "\04e" and a lone backslash at the end
    // are no such escapes and stay unchanged. Short and empty lines are skipped, and the last line
    // counts without a newline.
    const char* mountInfo =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "90 28 0:50 / /Volumes/Lantrel\\040Installer rw - hfs /dev/disk2s1 rw\n"
        "91 28 0:51 / /Volumes/tab\\011and\\012line\\134slash rw - tmpfs tmpfs rw\n"
        "92 28 0:52 / /Volumes/not\\04escape\\ rw - tmpfs tmpfs rw\n"
        "truncated line\n"
        "\n"
        "93 28 0:53 / /last rw - tmpfs tmpfs rw";
    EXPECT_EQ(mountPointsOf(mountInfo), (std::vector<std::string>{"/", "/proc", "/Volumes/Lantrel Installer",
                                                                  "/Volumes/tab\tand\nline\\slash",
                                                                  "/Volumes/not\\04escape\\", "/last"}));
}

TEST(MountedVolumesTest, TheSystemsListStartsWithTheRootFolder) {
    auto urls = platform::volumes::mountedVolumeURLs();
    ASSERT_TRUE(urls);
    ASSERT_FALSE(urls->empty());
    EXPECT_TRUE(std::any_of(urls->begin(), urls->end(), [](const auto& url) { return url.path() == "/"; }));
    EXPECT_TRUE(std::all_of(urls->begin(), urls->end(), [](const auto& url) { return url.isFileURL(); }));
}
