/*
 * Covers finding the app bundle around a program, first as a pure rule on paths and then for the
 * running test program itself. The first test passes sample paths, so nothing has to exist there.
 * The second depends on the build having put Info.plist and the resources Notice.md and
 * Archive.tar into TestBundle.app.
 */
#include "Platform/Bundle.hpp"

#include <gtest/gtest.h>
#include <filesystem>

using namespace platform::bundle;

TEST(BundleTest, TheBundleIsTheNearestAppFolderAboveTheProgram) {
    struct Case {
        const char* executable;
        std::optional<std::string> bundle;
    };
    // The nested path has two .app folders and yields Inner.app, the one closest to the tool. A
    // folder called just "app" does not qualify.
    const Case cases[] = {
        {"/Applications/Lantrel.app/Contents/MacOS/Lantrel", "/Applications/Lantrel.app"},
        {"/A/Outer.app/Contents/Library/LaunchServices/Inner.app/Contents/MacOS/tool",
         "/A/Outer.app/Contents/Library/"
         "LaunchServices/Inner.app"},
        {"/A/Outer.app/Contents/Library/LaunchServices/tarnwick.Corvex", "/A/Outer.app"},
        {"/usr/bin/tool", std::nullopt},
        {"/opt/app/Contents/MacOS/tool", std::nullopt},
        {"/Lantrel.app", std::nullopt},  // the program's own name does not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundleFolderOf(c.executable), c.bundle) << c.executable;
    }
}

// This test program is built into TestBundle.app/Contents/MacOS.
TEST(BundleTest, LookUpsInTheRunningProgramsBundle) {
    auto bundle = mainBundleURL();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->lastPathComponent(), "TestBundle.app");
    EXPECT_EQ(infoPlistURL()->path(), bundle->path() + "/Contents/Info.plist");
    EXPECT_TRUE(std::filesystem::is_regular_file(infoPlistURL()->path()));

    EXPECT_EQ(urlForResource("Notice", "md")->path(), bundle->path() + "/Contents/Resources/Notice.md");
    EXPECT_EQ(urlForResource("Archive", "tar")->lastPathComponent(), "Archive.tar");
    // Notice was found with md above, so name and extension must both match before a URL is
    // returned.
    EXPECT_FALSE(urlForResource("Notice", "txt"));
    EXPECT_FALSE(urlForResource("Missing", "md"));
}
