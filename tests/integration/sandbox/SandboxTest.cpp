/*
 * Checks what the sandbox offers its command and what remains on the host afterwards. Most tests
 * run a shell script through runShell and compare its status and output. Those about the host then
 * look at files, mounts and processes from outside, against values taken before the run where the
 * host's own state may vary.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "SandboxRun.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using tarn::test::ProgramOutcome;
using tarn::test::readFile;
using tarn::test::runProgram;
using tarn::test::runSandbox;
using tarn::test::TempDir;
using tarn::test::writeFile;

namespace {

// The caller's options have to come before "--", since what follows it is the command. The vector
// is taken by value so that it can be extended here.
ProgramOutcome runShell(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--", "/bin/sh", "-c", script});
    return runSandbox(options);
}

// mountinfo has one line for each mount this process can see, so a mount left behind by the
// sandbox would raise the count.
std::size_t mountCount() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::size_t count = 0;
    for (std::string line; std::getline(mounts, line);) {
        ++count;
    }
    return count;
}

bool processWithArgumentRuns(const std::string& argument) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string text;
        try {
            std::ifstream cmdline(entry.path() / "cmdline");
            text.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;  // the process ended while we read it
        }
        // The shell's command line holds the whole script, which contains both the number and
        // "sandbox-leftover", so it is passed over. The sleep itself, with only its number, is
        // still found.
        if (text.find(argument) != std::string::npos && text.find("sandbox") == std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(SandboxTest, EndsWithTheCommandsExitStatus) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string script;
        int status;
    };
    // A command killed by a signal is reported as 128 plus the signal's number, so TERM, which is
    // 15, gives 143.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -TERM $$", 128 + 15}}) {
        EXPECT_EQ(runShell(c.script).status, c.status) << c.script;
    }
}

TEST(SandboxTest, GivesTheCommandTheMacOSLayoutWithLaunchdAsProcessOne) {
    TARN_REQUIRE_SANDBOX();
    TempDir host;
    writeFile(host / "settings.json", R"({"ApiBaseUrl": "http://127.0.0.1:8080"})");
    writeFile(host / "Lantrel.app/Contents/MacOS/Lantrel", "app");
    fs::path shared = host / "shared";
    fs::create_directory(shared);

    // Each loop prints a path only if its tests succeed, so a missing or unwritable folder shows
    // up as a missing line. The bare echo after each cat supplies the line feed the files lack.
    // The write to the shared folder comes last and decides the exit status.
    ProgramOutcome outcome = runShell(
        "cat /Volumes/Lantrel/.settings.json; echo;"
        "cat /Volumes/Lantrel/Lantrel.app/Contents/MacOS/Lantrel; echo;"
        "grep -c ' /Volumes/Lantrel ' /proc/self/mountinfo;"
        "echo \"process 1: $(cat /proc/1/comm), parent: $PPID, home: $HOME\";"
        "for path in /sbin/launchd /bin/launchctl /usr/sbin/installer; do [ -x $path ] && echo $path; done;"
        "for path in /Library/LaunchDaemons /Library/PrivilegedHelperTools /var/root /var/run /tmp $HOME"
        "    $HOME/Library/Logs $HOME/Library/Caches /var/root/Library/Logs /var/root/Library/Caches; do"
        "  [ -d $path ] && [ -w $path ] && echo $path; done;"
        "ip -o link show lo | grep -q 'UP' && echo 'loopback up';"
        "echo written > " +
            (shared / "out").string(),
        {"--settings", (host / "settings.json").string(), "--app", (host / "Lantrel.app").string(), "--bind",
         shared.string(), "--user", "tester"});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(
        outcome.output,
        "{\"ApiBaseUrl\": \"http://127.0.0.1:8080\"}\n"
        "app\n"
        "1\n"
        "process 1: launchd, parent: 1, home: /Users/tester\n"
        "/sbin/launchd\n/bin/launchctl\n/usr/sbin/installer\n"
        "/Library/LaunchDaemons\n/Library/PrivilegedHelperTools\n/var/root\n/var/run\n/tmp\n/Users/tester\n"
        "/Users/tester/Library/Logs\n/Users/tester/Library/Caches\n/var/root/Library/Logs\n/var/root/Library/Caches\n"
        "loopback up\n");
    // A bound folder is the host's own.
    EXPECT_EQ(readFile(shared / "out"), "written\n");
}

TEST(SandboxTest, LeavesNothingOnTheHost) {
    TARN_REQUIRE_SANDBOX();
    // The sandbox's staging folder is made in the host's temporary folder; here one of the test's own.
    TempDir staging;
    tarn::test::ScopedEnv environment;
    environment.set("TMPDIR", staging.path().string());
    // The host may have a /Library of its own, so the test asks whether this changed, not whether
    // it is absent.
    bool libraryBefore = fs::exists("/Library");
    std::size_t mountsBefore = mountCount();

    // The shell exits at once while its sleep is still in the background. The unusual duration is
    // the text searched for in /proc afterwards.
    ProgramOutcome outcome = runShell(
        "echo x > /tmp/sandbox-leftover; echo x > /Library/LaunchDaemons/leftover.plist;"
        "echo x > /var/run/leftover; sleep 987654 & exit 0");

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(fs::is_empty(staging.path()));
    EXPECT_FALSE(fs::exists("/tmp/sandbox-leftover"));
    EXPECT_EQ(fs::exists("/Library"), libraryBefore);
    EXPECT_FALSE(fs::exists("/Library/LaunchDaemons/leftover.plist"));
    EXPECT_EQ(mountCount(), mountsBefore);
    // Its processes end with it, those it left running included.
    EXPECT_FALSE(processWithArgumentRuns("987654"));
}

TEST(SandboxTest, WritesToItsOwnUsrLeaveTheHostsUsrUnchanged) {
    TARN_REQUIRE_SANDBOX();
    std::string release = readFile("/usr/lib/os-release");

    // The steps are chained with &&, so "tac removed" appears only if every write and the removal
    // worked inside. Without that, an unchanged host would prove nothing.
    ProgramOutcome outcome = runShell(
        "echo changed > /usr/lib/os-release && rm /usr/bin/tac && echo new > /usr/sandbox-probe &&"
        "cat /usr/lib/os-release /usr/sandbox-probe && [ ! -e /usr/bin/tac ] && echo 'tac removed'");

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "changed\nnew\ntac removed\n");
    EXPECT_EQ(readFile("/usr/lib/os-release"), release);
    EXPECT_TRUE(fs::exists("/usr/bin/tac"));
    EXPECT_FALSE(fs::exists("/usr/sandbox-probe"));
}

TEST(SandboxTest, CheckTellsABrokenSandboxApartFromARefusedOne) {
    // Uses runProgram because runSandbox would put the build's own tools folder first.
    ProgramOutcome outcome = runProgram(TARN_SANDBOX_SCRIPT, {"--check", "--tools", "/nonexistent"});
    // Differs from the 77 that sandboxRefusal takes for a refusal, so missing tools make tests
    // fail rather than skip.
    EXPECT_EQ(outcome.status, 125);
    EXPECT_EQ(
        outcome.output,
        "sandbox: no stand-in program launchd in /nonexistent (build the project first, or give --tools)\n");
}
