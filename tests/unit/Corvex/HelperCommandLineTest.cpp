// The helper started from a shell: the modes that need no sandbox, with what reaches its log file, the
// system log and its output, and its exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Subprocess.hpp"
#include "tests/support/LogEntries.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/SystemLogCapture.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kHelper = TARN_HELPER_EXECUTABLE;

struct HelperRun {
    // Stays -1 unless a run fills it in, so an unfilled result cannot pass for exit status 0.
    int status = -1;
    std::string output;
    std::vector<std::string> systemLog;
    std::vector<std::string> logFile;
};

// Launches the helper with a home folder of its own and gathers what the run left behind. When the
// mount namespace yields no output, the reason goes into skipReason and nothing is returned, which
// the tests turn into a skip.
std::optional<HelperRun> runHelper(const std::vector<std::string>& arguments, std::string& skipReason) {
    tarn::test::TempDir home("helper-home");
    fs::create_directories(home / "Library/Logs");
    tarn::test::ScopedEnv env;
    env.set("HOME", home.path().string());
    HelperRun run;
    auto namespaced = tarn::test::runInMountNamespace([&] {
        // The run comes back from the namespace as one flat list of strings: the output, the exit
        // status as text, then the system log entries. A silent successful run that logs nothing
        // is {"", "0"}.
        std::vector<std::string> result;
        auto logged = tarn::test::captureSystemLog([&] {
            auto child =
                platform::Subprocess::launch(kHelper, arguments, platform::ChildOutput::combinedPipe);
            // The pipe is drained before waiting: a child that fills it would block on writing and
            // never exit.
            result.push_back(child->readOutputToEnd());
            result.push_back(std::to_string(child->waitUntilExit()));
        });
        result.insert(result.end(), logged.begin(), logged.end());
        return result;
    });
    if (!namespaced.output) {
        skipReason = namespaced.skipReason;
        return std::nullopt;
    }
    run.output = namespaced.output->at(0);
    run.status = std::stoi(namespaced.output->at(1));
    // The first two entries are the output and the status; the rest, possibly none, are system log
    // entries.
    run.systemLog.assign(namespaced.output->begin() + 2, namespaced.output->end());
    // A run that writes no log file leaves logFile empty. The file has to be read here, while the
    // temporary home still exists.
    if (fs::exists(home / "Library/Logs/LantrelHelper.log")) {
        run.logFile = tarn::test::logEntriesOf(tarn::test::readFile(home / "Library/Logs/LantrelHelper.log"));
    }
    return run;
}

// Builds the expected entries from bare texts, so "Nothing to do. Exiting..." becomes
// "[tarnwick.Corvex] INFO: Nothing to do. Exiting...". The same form serves for the log file and
// the system log.
std::vector<std::string> infoLines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const auto& text : texts) {
        lines.push_back("[tarnwick.Corvex] INFO: " + text);
    }
    return lines;
}

}  // namespace

TEST(HelperCommandLineTest, WithoutArgumentsFromAShellThereIsNothingToDo) {
    std::string skip;
    auto run = runHelper({}, skip);
    if (!run) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->output, "");
    EXPECT_EQ(run->logFile, infoLines({"Tarnwick Online Installer", "Nothing to do. Exiting..."}));
    // Without arguments the logger's console switch is off.
    EXPECT_EQ(run->systemLog, std::vector<std::string>{});
}

TEST(HelperCommandLineTest, AnUnknownModeWordStopsQuietly) {
    // Mode words are matched exactly: a change of case is enough to make one unknown, and an empty
    // word is unknown too, which is different from passing no argument.
    for (const std::string word : {"bogus", "--INSTALL", "Uninstall", ""}) {
        SCOPED_TRACE("word \"" + word + "\"");
        std::string skip;
        auto run = runHelper({word}, skip);
        if (!run) {
            GTEST_SKIP() << skip;
        }
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->output, "");
        EXPECT_EQ(run->logFile, infoLines({"Tarnwick Online Installer"}));
        // With an argument present the entry also reaches the system log, unlike the run without
        // arguments.
        EXPECT_EQ(run->systemLog, infoLines({"Tarnwick Online Installer"}));
    }
}

TEST(HelperCommandLineTest, AFailingModeNamesTheErrorOnStandardErrorAndStopsWithAFailureStatus) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> logged;
        std::string errorLine;
    };
    const std::vector<std::string> removal = {"Tarnwick Online Installer",
                                              "Cleanning up online installer artefacts"};
    // Each refused process id fails for a different reason: letters, digits beyond the 32-bit
    // range (99999999999 is above 2147483647), an empty word that the following "5" does not
    // replace, and two signs in a row. The quoted argument in the error line is the word exactly
    // as given.
    const Case cases[] = {
        {{"uninstall", "abc"},
         removal,
         "tarnwick.Corvex uninstall failed: UninstallError.notProcessId(invalidArgument: \"abc\")"},
        {{"uninstall", "99999999999"},
         removal,
         "tarnwick.Corvex uninstall failed: UninstallError.notProcessId(invalidArgument: \"99999999999\")"},
        {{"uninstall", "", "5"},
         removal,
         "tarnwick.Corvex uninstall failed: UninstallError.notProcessId(invalidArgument: \"\")"},
        {{"uninstall", "+-5"},
         removal,
         "tarnwick.Corvex uninstall failed: UninstallError.notProcessId(invalidArgument: \"+-5\")"},
        // No installer volume is mounted here; the words after the mode are ignored.
        {{"--install", "--verbose"},
         {"Tarnwick Online Installer", "Silance mode enabled"},
         "tarnwick.Corvex --install failed: SettingsError.UnableToFindSettings"},
    };
    for (const auto& c : cases) {
        // Reading arguments[1] requires each case to have at least two words.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        std::string skip;
        auto run = runHelper(c.arguments, skip);
        if (!run) {
            GTEST_SKIP() << skip;
        }
        EXPECT_NE(run->status, 0);
        // Output and standard error share one pipe, so this equality also shows that nothing
        // besides the error line was printed.
        EXPECT_EQ(run->output, c.errorLine + "\n");
        EXPECT_EQ(run->logFile, infoLines(c.logged));
        EXPECT_EQ(run->systemLog, infoLines(c.logged));
    }
}
