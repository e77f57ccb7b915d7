/*
 * Runs small shell scripts inside the sandbox, compares what they print and their exit status with
 * expected text, and then looks at the host for changes that should or should not be there.
 * Scripts print a line for each thing they find, so a missing line fails a comparison just as an
 * extra one does. Output holds standard error too, so a stray message from a command also breaks
 * an exact match. Tests that need a working sandbox start with TARN_REQUIRE_SANDBOX, which skips
 * them where the system refuses one.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include <grp.h>

#include "Platform/sec/HardenedProgram.hpp"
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

// Options are taken by value so the command can be appended after them: "true" with {"--user",
// "daemon"} becomes --user daemon -- /bin/sh -c true.
ProgramOutcome runShell(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--", "/bin/sh", "-c", script});
    return runSandbox(options);
}

// The kernel lists one mount per line, as seen from the test process's own mount namespace.
std::size_t mountCount() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::size_t count = 0;
    for (std::string line; std::getline(mounts, line);) {
        ++count;
    }
    return count;
}

// Searches the raw command lines, whose arguments are separated by NUL bytes, so the argument must
// lie within a single one. Command lines that mention "sandbox" are passed over: the shell that
// carries a whole script as its argument would otherwise match the number in that script, while
// the sleep it started has only "sleep" and the number.
bool processWithArgumentRuns(const std::string& argument) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string text;
        try {
            // Entries of /proc that are not processes have no cmdline; the open fails quietly,
            // text stays empty and nothing matches. The iterators read the stream's buffer
            // directly, so a failed read can surface as an exception instead of a stream flag.
            std::ifstream cmdline(entry.path() / "cmdline");
            text.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;  // the process ended while we read it
        }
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
    // In the last case the shell sends itself signal 15, and a death by signal is expected as 128
    // plus its number, 143.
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

    // The settings appear as a hidden file beside the app, and neither file ends in a line feed,
    // so an echo follows each. The spaces around the path in the grep keep longer mount paths from
    // counting; the expected 1 means a single mount there. A parent of 1 shows that launchd
    // started the command directly.
    ProgramOutcome outcome = runShell(
        "cat /Volumes/Lantrel/.settings.json; echo;"
        "cat /Volumes/Lantrel/Lantrel.app/Contents/MacOS/Lantrel; echo;"
        "grep -c ' /Volumes/Lantrel ' /proc/self/mountinfo;"
        "echo \"process 1: $(cat /proc/1/comm), parent: $PPID, home: $HOME\";"
        "for path in /sbin/launchd /bin/launchctl /usr/sbin/installer /usr/bin/hdiutil "
        "/usr/libexec/tarn-approval;"
        "  do [ -x $path ] && echo $path; done;"
        "for path in /Library/LaunchDaemons /Library/PrivilegedHelperTools /var/root /var/run /tmp $HOME"
        "    $HOME/Library/Logs $HOME/Library/Caches /var/root/Library/Logs /var/root/Library/Caches; do"
        "  [ -d $path ] && [ -w $path ] && echo $path; done;"
        "ip -o link show lo | grep -q 'UP' && echo 'loopback up';"
        "echo written > " +
            (shared / "out").string(),
        {"--settings", (host / "settings.json").string(), "--app", (host / "Lantrel.app").string(), "--bind",
         shared.string()});

    // The script's commands are joined by semicolons, so this status is that of the last one, the
    // write to the shared folder. Failures before it show up only in the output.
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // Without --user the command runs as whoever made the sandbox (root in the sandbox), at home in /Users.
    std::string name = runProgram("/usr/bin/id", {"-un"}).output;
    // id ends its answer with a line feed, which must not get into the path.
    const std::string home = "/Users/" + name.substr(0, name.find('\n'));
    EXPECT_EQ(outcome.output,
              "{\"ApiBaseUrl\": \"http://127.0.0.1:8080\"}\n"
              "app\n"
              "1\n"
              "process 1: launchd, parent: 1, home: " +
                  home +
                  "\n"
                  "/sbin/launchd\n/bin/launchctl\n/usr/sbin/installer\n/usr/bin/hdiutil\n/usr/libexec/"
                  "tarn-approval\n"
                  "/Library/LaunchDaemons\n/Library/PrivilegedHelperTools\n/var/root\n/var/run\n"
                  "/tmp\n" +
                  home + "\n" + home + "/Library/Logs\n" + home +
                  "/Library/Caches\n/var/root/Library/Logs\n/var/root/Library/Caches\n"
                  "loopback up\n");
    // A bound folder is the host's own.
    EXPECT_EQ(readFile(shared / "out"), "written\n");
}

// An account is a user of its own, as on a Mac: not root in disguise. The command runs as it while
// launchd stays root, and the entries that make it live in the sandbox's /etc alone.
TEST(SandboxTest, AnAccountIsARealUserOfItsOwn) {
    TARN_REQUIRE_SANDBOX();
    const std::string passwd = readFile("/etc/passwd");
    const std::string group = readFile("/etc/group");
    TempDir host;
    // The app's program is a hardened copy of id, which shows the group it runs with.
    fs::create_directories(host / "Lantrel.app/Contents/MacOS");
    platform::sec::installHardened("/usr/bin/id", (host / "Lantrel.app/Contents/MacOS/Lantrel").string());

    // The loops print a path only when it is writable, or only when it cannot be read. The system
    // folders absent from the "writable" lines below are therefore checked as well: tester must
    // not be able to write to them.
    ProgramOutcome outcome = runShell(
        "id; getent passwd tester other; getent group tester other; echo \"home: $HOME\";"
        "stat -c '%n %U:%G %a' $HOME $HOME/Library $HOME/Library/Logs $HOME/Library/Caches /Users/other;"
        "for path in $HOME/Library/Logs /tmp /Library/LaunchDaemons /Library/PrivilegedHelperTools /var/root"
        "    /var/run /etc /usr; do [ -w $path ] && echo \"writable: $path\"; done;"
        "cat /etc/shadow >/dev/null 2>&1 || echo 'not readable: /etc/shadow';"
        "for path in /var/root /Users/other; do ls $path >/dev/null 2>&1 || echo \"not readable: $path\"; "
        "done;"
        "awk '/^Uid:/ { print \"process 1 runs as \" $2 }' /proc/1/status; grep CapEff /proc/self/status;"
        "/Volumes/Lantrel/Lantrel.app/Contents/MacOS/Lantrel",
        {"--user", "tester", "--account", "other", "--app", (host / "Lantrel.app").string()});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const std::string hardened = platform::sec::hardenedGroup();
    // The group's number can differ between machines, so it is looked up on the host instead of
    // being written into the expected text.
    const std::string hardenedGid = std::to_string(getgrnam(hardened.c_str())->gr_gid);
    // Accounts are numbered from 501 with the --user one first, so tester gets 501 and other 502.
    // Homes have mode 750, which is why tester cannot list /Users/other. In the last line the real
    // group stays 501 while the effective one is the hardened group, so the program's group change
    // works inside the sandbox too.
    EXPECT_EQ(outcome.output,
              "uid=501(tester) gid=501(tester) groups=501(tester)\n"
              "tester:x:501:501:tester:/Users/tester:/bin/bash\n"
              "other:x:502:502:other:/Users/other:/bin/bash\n"
              "tester:x:501:\n"
              "other:x:502:\n"
              "home: /Users/tester\n"
              "/Users/tester tester:tester 750\n"
              "/Users/tester/Library tester:tester 755\n"
              "/Users/tester/Library/Logs tester:tester 755\n"
              "/Users/tester/Library/Caches tester:tester 755\n"
              "/Users/other other:other 750\n"
              "writable: /Users/tester/Library/Logs\n"
              "writable: /tmp\n"
              "not readable: /etc/shadow\n"
              "not readable: /var/root\n"
              "not readable: /Users/other\n"
              "process 1 runs as 0\n"
              "CapEff:\t0000000000000000\n"
              // id lists the effective group among the groups.
              "uid=501(tester) gid=501(tester) egid=" +
                  hardenedGid + "(" + hardened + ") groups=" + hardenedGid + "(" + hardened +
                  "),501(tester)\n");
    EXPECT_EQ(readFile("/etc/passwd"), passwd);
    EXPECT_EQ(readFile("/etc/group"), group);

    // The sandbox's own failures end with 125 and a message that starts with "sandbox:"; the
    // command is not run.
    ProgramOutcome taken = runShell("true", {"--user", "daemon"});
    EXPECT_EQ(taken.status, 125);
    EXPECT_EQ(taken.output, "sandbox: cannot make the account daemon: the name is taken on this system\n");
}

TEST(SandboxTest, LeavesNothingOnTheHost) {
    TARN_REQUIRE_SANDBOX();
    // The sandbox's staging folder is made in the host's temporary folder; here one of the test's own.
    TempDir staging;
    tarn::test::ScopedEnv environment;
    environment.set("TMPDIR", staging.path().string());
    // A host may have a /Library already, so its presence is compared with the state before the
    // run instead of being ruled out.
    bool libraryBefore = fs::exists("/Library");
    std::size_t mountsBefore = mountCount();

    // The shell exits at once while the sleep is still in the background, so the sandbox has to
    // end a process that outlives its command.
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

    // Changes a file, removes one and adds one, the three ways /usr could be altered. The steps
    // are chained with &&, so the last message appears only if all of them worked.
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
    ProgramOutcome outcome = runProgram(TARN_SANDBOX_SCRIPT, {"--check", "--tools", "/nonexistent"});
    EXPECT_EQ(outcome.status, 125);
    EXPECT_EQ(
        outcome.output,
        "sandbox: no stand-in program launchd in /nonexistent (build the project first, or give --tools)\n");
}

// The caller's display reaches the sandbox only when it is given: its socket and session bus are bound in
// and the variables kept; otherwise the variables, which would name what is not there, are unset.
TEST(SandboxTest, TheCallersDisplayIsTheSandboxsOnlyWhenItIsGiven) {
    TARN_REQUIRE_SANDBOX();
    // DISPLAY :5 leads to the socket /tmp/.X11-unix/X5, and a bus address
    // unix:path=/run/bus,guid=1 is cut down to /run/bus. The closing true keeps the status 0 when
    // a socket is not there.
    const std::string show =
        "echo \"display ${DISPLAY:-none}\"; [ -S /tmp/.X11-unix/X${DISPLAY#:} ] && echo socket;"
        "bus=${DBUS_SESSION_BUS_ADDRESS#unix:path=}; [ -S \"${bus%%,*}\" ] && echo bus; true";
    ProgramOutcome given = runSandbox({"--display", "--", "/bin/sh", "-c", show}, {TARN_WINDOW_SESSION});
    EXPECT_EQ(given.status, 0) << given.output;
    // The session's display number is not known beforehand, so only the text up to the colon is
    // looked for.
    EXPECT_NE(given.output.find("display :"), std::string::npos) << given.output;
    EXPECT_NE(given.output.find("socket\nbus\n"), std::string::npos) << given.output;

    ProgramOutcome notGiven = runSandbox({"--", "/bin/sh", "-c", show}, {TARN_WINDOW_SESSION});
    EXPECT_EQ(notGiven.output, "display none\n") << notGiven.output;

    tarn::test::ScopedEnv noDisplay;
    // Without this, a display of the machine running the tests would be accepted and the message
    // would not come.
    noDisplay.unset("DISPLAY");
    ProgramOutcome none = runSandbox({"--display", "--", "/bin/true"});
    EXPECT_EQ(none.status, 125);
    EXPECT_EQ(none.output, "sandbox: --display needs a display of this machine in DISPLAY (:N), not \"\"\n");
}
