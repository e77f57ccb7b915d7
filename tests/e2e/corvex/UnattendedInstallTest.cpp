// "--install" from a shell in the sandbox, against the update service on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/e2e/corvex/HelperScenario.hpp"

using tarn::test::helperInfo;
using tarn::test::HelperScenario;
using tarn::test::plus;

namespace {

// Runs "--install" after the set-up lines; keeps its status, its two streams and the helper's log.
const std::string kRunInstall = R"SH(
"$HELPER" --install > "$OUT/stdout" 2> "$OUT/stderr"
echo $? > "$OUT/status"
cp "$USER_LOG" "$OUT/log"
copies_left > "$OUT/copies-left"
)SH";

// These entries open the log of a run that gets as far as the download. They are compared exactly,
// spelling included, so they change only together with what the helper logs. 4.2.0 is the version
// UpdateService.cpp reports when no --version is given.
const std::vector<std::string> kUntilDownload = {"Tarnwick Online Installer", "Silance mode enabled",
                                                 "Version 4.2.0 is available", "Donwloading installer..."};

}  // namespace

TEST(UnattendedInstallTest, DownloadsVerifiesCachesAndInstallsThePackage) {
    TARN_REQUIRE_SANDBOX();
    // Also on a machine where no helper was ever blessed, which has no helper tools folder yet. The
    // helper runs hardened, so its loader drops TMPDIR: it downloads to its private temporary folder
    // whatever its invoker names.
    for (std::string setUp :
         {"", "umount /Library/PrivilegedHelperTools && rmdir /Library/PrivilegedHelperTools"}) {
        SCOPED_TRACE(setUp);
        HelperScenario scenario;
        auto outcome = scenario.run(
            setUp + "\nrecord_installer\nserve_updates\nmkdir /tmp/chosen\nexport TMPDIR=/tmp/chosen\n" +
            kRunInstall + R"SH(
ls -A /tmp/chosen > "$OUT/chosen"
ls -A "$HOME/Library/Caches/TarnwickDesktop" > "$OUT/cache"
cmp /tmp/served.pkg "$HOME/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg" && echo same > "$OUT/cached"
cat "/Applications/Tarnwick Brennock.app/Contents/MacOS/Brennock" > "$OUT/installed"
)SH");

        ASSERT_EQ(outcome.status, 0) << outcome.output << scenario.text("stderr");
        EXPECT_EQ(scenario.text("status"), "0\n");
        EXPECT_EQ(scenario.text("stderr"), "");
        EXPECT_EQ(scenario.logEntries("log"),
                  helperInfo(plus(kUntilDownload, {"done", "Installing...", "done"})));
        auto printed = scenario.lines("stdout");
        ASSERT_FALSE(printed.empty());
        EXPECT_TRUE(std::regex_match(printed.back(),
                                     std::regex("Downloading file to: file:///tmp/user-0/[0-9A-F-]{36}")))
            << printed.back();
        EXPECT_EQ(scenario.text("chosen"), "");
        EXPECT_EQ(scenario.text("cache"), "TarnwickDesktop.pkg\n");
        EXPECT_EQ(scenario.text("cached"), "same\n");
        // The installer gets the helper's private copy of the cached package, in a fresh root-only
        // folder of the system's temporary folder, which is gone afterwards.
        auto arguments = scenario.lines("installer-arguments");
        ASSERT_EQ(arguments.size(), 4u) << scenario.text("installer-arguments");
        EXPECT_EQ(arguments[0], "-pkg");
        EXPECT_TRUE(std::regex_match(
            arguments[1],
            std::regex("/tmp/tarnwick\\.Corvex\\.install\\.[A-Za-z0-9]{6}/TarnwickDesktop\\.pkg")))
            << arguments[1];
        EXPECT_EQ(arguments[2], "-target");
        EXPECT_EQ(arguments[3], "/");
        EXPECT_EQ(scenario.text("installed"), "Tarnwick Brennock 4.2\n");
        EXPECT_EQ(scenario.text("copies-left"), "");
    }
}

TEST(UnattendedInstallTest, AFailingStepEndsTheRunWithOneErrorLineAndNothingLoggedAfterIt) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string name;
        std::string setUp;
        std::vector<std::string> logged;
        std::string errorLine;  // a pattern
    };
    const std::string wrongDigest(64, '0');
    const Case cases[] = {
        {"checksum header of another file", "serve_updates --header-checksum " + wrongDigest, kUntilDownload,
         "InstallerError\\.invalidChecksum\\(\"[0-9a-f]{64}\"\\)"},
        {"download without checksum header", "serve_updates --header-checksum none", kUntilDownload,
         "Error Domain=CustomHttpClient Code=0 \"All request strategies failed\\.\".*"},
        {"package answered by a redirect without a body", "serve_updates --package-status 301",
         kUntilDownload, "Error Domain=CustomHttpClient Code=0 \"All request strategies failed\\.\".*"},
        {"no installer volume",
         "serve_updates\numount /Volumes/Lantrel",
         {"Tarnwick Online Installer", "Silance mode enabled"},
         "SettingsError\\.UnableToFindSettings"},
        {"two installer volumes",
         "serve_updates\nmkdir /Volumes/Lantrel2 && mount -t tmpfs tmpfs /Volumes/Lantrel2",
         {"Tarnwick Online Installer", "Silance mode enabled"},
         "SettingsError\\.MultipleInstallers"},
        {"version record without checksum", "record_installer\nserve_updates --record-checksum none",
         plus(kUntilDownload, {"done", "Installing..."}),
         "InstallerError\\.invalidChecksum\\(\"PKG file checksum does not match expected checksum\\. "
         "Expected: , Got: [0-9a-f]{64}\"\\)"},
        {"installer failure", "fake_installer 'echo \"installer: Error - nope\"; exit 1'\nserve_updates",
         plus(kUntilDownload, {"done", "Installing..."}),
         "InstallerError\\.installPKGError\\(\"Package installation failed with exit code 1\\. "
         "/Users/[^/]+/Library/Caches/TarnwickDesktop/TarnwickDesktop\\.pkg\", \"installer: Error - "
         "nope\\\\n\"\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperScenario scenario;
        auto outcome = scenario.run(c.setUp + "\n" + kRunInstall);
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(scenario.text("status"), "0\n");
        EXPECT_TRUE(std::regex_match(scenario.text("stderr"),
                                     std::regex("tarnwick\\.Corvex --install failed: " + c.errorLine + "\n")))
            << scenario.text("stderr");
        EXPECT_EQ(scenario.logEntries("log"), helperInfo(c.logged));
        // The checks fail before the installer runs, and no copy is left behind.
        EXPECT_FALSE(scenario.has("installer-arguments"));
        EXPECT_EQ(scenario.text("copies-left"), "");
    }
}

TEST(UnattendedInstallTest, AVersionTextWithALineBreakCannotForgeALogEntry) {
    TARN_REQUIRE_SANDBOX();
    const std::string forged = "[Jan 1, 2030, 1:00:00 AM - [tarnwick.Corvex] ERROR: forged";
    HelperScenario scenario;
    auto outcome = scenario.run("serve_updates --version $'4.2.0\\n" + forged + "'\n" + kRunInstall);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("status"), "0\n") << scenario.text("stderr");
    std::string log = scenario.text("log");
    EXPECT_NE(log.find("] INFO: Version 4.2.0\n    " + forged + " is available\n"), std::string::npos) << log;
    // Only the helper's own seven entries begin a line with "[".
    auto lines = scenario.lines("log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("["); }),
              7)
        << log;
}
