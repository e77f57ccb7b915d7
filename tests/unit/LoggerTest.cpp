#include "Common/Logger.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/DateFormat.hpp"
#include "Platform/Subprocess.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/SystemLogCapture.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using tarn::test::readFile;

namespace {

// Entries made from this error show only its text, "Something broke", without the domain or the
// code 7.
const platform::NSError kBroken("TestDomain", 7, std::string("Something broke"));

// Replaces the date of every entry, which must be the medium date and time of a second inside
// [before, after], with "DATE", so that whole files can be compared exactly.
std::string undated(std::string content, Clock::time_point before, Clock::time_point after) {
    // Rounding down to the whole second keeps the steps on the seconds that entries print. With
    // before at 10:00:00.7 and after at 10:00:01.2 the loop tries 10:00:00 and 10:00:01; starting
    // from .7 it would step to 10:00:01.7 and miss the second one.
    for (auto moment = std::chrono::floor<std::chrono::seconds>(before); moment <= after;
         moment += std::chrono::seconds(1)) {
        std::string prefix = "[";
        prefix += platform::date::mediumDateTime(moment) + " - ";
        // The replacement does not contain the prefix searched for, so each pass removes one
        // occurrence and the loop ends. A date outside the window stays in the text and makes the
        // caller's comparison fail.
        for (std::size_t at; (at = content.find(prefix)) != std::string::npos;) {
            content.replace(at, prefix.size(), "[DATE - ");
        }
    }
    return content;
}

class LoggerTest : public ::testing::Test {
  protected:
    // Probe processes started by the derived fixtures get this HOME too, so their log files land
    // in the same temporary folder.
    LoggerTest() { env.set("HOME", home.path().string()); }

    fs::path logs() const { return home / "Library/Logs"; }
    fs::path logFile() const { return logs() / "Test.log"; }
    // Builds a logger directly instead of through getLogger, so every call gives a new one with
    // the console switch the test asks for.
    Logger makeLogger(bool console) const {
        return Logger(FileLogger(platform::Url::fileURL(logFile().string())), ConsoleLogger(), "LoggerTest",
                      console);
    }
    // A missing file counts as empty text, so the caller's comparison reports the difference. Call
    // it after the entries are written, since the window closes at the moment of the call.
    std::string loggedSince(Clock::time_point before) const {
        return undated(fs::exists(logFile()) ? readFile(logFile()) : "", before, Clock::now());
    }

    tarn::test::TempDir home{"tarn-logger"};
    tarn::test::ScopedEnv env;
    void SetUp() override { fs::create_directories(logs()); }
};

TEST_F(LoggerTest, EntriesAreDatedLinesAppendedAfterEarlierContent) {
    tarn::test::writeFile(logFile(), "left by an earlier run\n");
    auto before = Clock::now();
    Logger logger = makeLogger(false);
    logger.info("started");
    Logger copy = logger;  // every copy writes to the same file
    copy.error("failed");
    copy.error(kBroken);
    EXPECT_EQ(loggedSince(before),
              "left by an earlier run\n"
              "[DATE - [LoggerTest] INFO: started\n"
              "[DATE - [LoggerTest] ERROR: failed\n"
              "[DATE - [LoggerTest] ERROR: Something broke\n");
}

TEST_F(LoggerTest, TheFileIsCreatedWhenMissingButNeverItsFolder) {
    // Constructing the file logger is enough to create the file; no entry has been written yet,
    // hence the size of 0.
    FileLogger created(platform::Url::fileURL(logFile().string()));
    EXPECT_TRUE(fs::is_regular_file(logFile()));
    EXPECT_EQ(fs::file_size(logFile()), 0u);

    // With the folder missing, neither the constructor nor an entry throws or creates it, and
    // standard output stays empty, unlike the failed writes tested below.
    FileLogger orphan(platform::Url::fileURL((home / "Missing/Other.log").string()));
    tarn::test::OutputCapture out;
    orphan.info("LoggerTest", "nowhere to go");
    EXPECT_FALSE(fs::exists(home / "Missing"));
    EXPECT_EQ(out.text(), "");
}

// Root ignores file modes, so a log file made read-only with chmod would still open for root. A folder
// at the log file's path fails for every account (EISDIR), and a file bound read-only onto itself in a
// private mount namespace fails with EROFS, root included.
void expectOneLinePerEntry(const std::string& output, const std::string& start) {
    std::istringstream lines(output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // The start must sit at position 0 of every line, so an error text broken over two lines
        // would fail here as well as in the count.
        EXPECT_EQ(line.rfind("Error writing to log file: " + start, 0), 0u) << line;
    }
    // Both callers log exactly two entries. Two lines show that the second entry tried again and
    // reported its own failure.
    EXPECT_EQ(count, 2) << output;
}

TEST_F(LoggerTest, ALogFileThatCannotBeOpenedGivesOneLinePerEntryOnStandardOutput) {
    fs::create_directory(logFile());
    Logger logger = makeLogger(false);
    tarn::test::OutputCapture out;
    logger.info("first");
    logger.error("second");
    expectOneLinePerEntry(
        out.text(),
        "Error Domain=NSCocoaErrorDomain Code=512 \"The file \u201CTest.log\u201D couldn\u2019t be "
        "saved in the folder \u201CLogs\u201D.\" UserInfo={");
}

TEST_F(LoggerTest, AReadOnlyLogFileFailsEvenForRoot) {
    tarn::test::writeFile(logFile(), "kept\n");
    // The lambda hands its captured text back as returned strings, and the assertions run on them
    // afterwards. When the namespace cannot be set up, output is empty and skipReason says why.
    auto run = tarn::test::runInMountNamespace([&] {
        // The file has to be read-only before the logger is built, so that the logger never gets
        // to open it for writing.
        tarn::test::bindReadOnly(logFile().string());
        tarn::test::OutputCapture out;
        Logger logger = makeLogger(false);
        logger.info("first");
        logger.info("second");
        return std::vector<std::string>{out.text()};
    });
    if (!run.output) {
        GTEST_SKIP() << run.skipReason;
    }
    expectOneLinePerEntry(
        run.output->at(0),
        "Error Domain=NSCocoaErrorDomain Code=513 \"You don\u2019t have permission to save the "
        "file \u201CTest.log\u201D in the folder \u201CLogs\u201D.\"");
    EXPECT_EQ(readFile(logFile()), "kept\n");
}

TEST_F(LoggerTest, TheConsoleSwitchSendsEachUndatedMessageToTheSystemLog) {
    const std::string text = "100% done, %s %n %%";
    for (bool console : {true, false}) {
        SCOPED_TRACE(console ? "console on" : "console off");
        fs::remove(logFile());
        auto before = Clock::now();
        auto run = tarn::test::runInMountNamespace([&] {
            return tarn::test::captureSystemLog([&] {
                Logger logger = makeLogger(console);
                logger.info(text);
                logger.error(kBroken);
            });
        });
        if (!run.output) {
            GTEST_SKIP() << run.skipReason;
        }
        std::vector<std::string> expected;
        if (console) {
            expected = {"[LoggerTest] INFO: " + text, "[LoggerTest] ERROR: Something broke"};
        }
        EXPECT_EQ(*run.output, expected);
        EXPECT_EQ(loggedSince(before), "[DATE - [LoggerTest] INFO: " + text +
                                           "\n"
                                           "[DATE - [LoggerTest] ERROR: Something broke\n");
    }
}

// A text with line breaks keeps them, but no line that its entry continues onto can pass for an entry
// of its own, in the file or in the system log: each continuation line is indented.
TEST_F(LoggerTest, AnEntryContinuesOnIndentedLinesWhateverLineBreaksItsTextHolds) {
    const std::string forged = "[Jan 1, 2030, 1:00:00 AM - [LoggerTest] ERROR: forged";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // as the system log gets it
    };
    const Case cases[] = {
        {"line feed", "4.2.0\n" + forged, "[LoggerTest] INFO: 4.2.0\n    " + forged},
        {"carriage return", "a\rb", "[LoggerTest] INFO: a\n    b"},
        {"both, as one break", "a\r\nb", "[LoggerTest] INFO: a\n    b"},
        {"next line", "a\u0085b", "[LoggerTest] INFO: a\n    b"},
        {"line separator", "a\u2028b", "[LoggerTest] INFO: a\n    b"},
        {"paragraph separator", "a\u2029b", "[LoggerTest] INFO: a\n    b"},
        {"several, and one at the end", "a\n\nb\n", "[LoggerTest] INFO: a\n    \n    b\n    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(logFile());
        auto before = Clock::now();
        auto run = tarn::test::runInMountNamespace(
            [&] { return tarn::test::captureSystemLog([&] { makeLogger(true).info(c.text); }); });
        if (!run.output) {
            GTEST_SKIP() << run.skipReason;
        }
        EXPECT_EQ(*run.output, std::vector<std::string>{c.message});
        EXPECT_EQ(loggedSince(before), "[DATE - " + c.message + "\n");
    }

    // Error values, and the process name, are texts like any other.
    fs::remove(logFile());
    auto before = Clock::now();
    Logger(FileLogger(platform::Url::fileURL(logFile().string())), ConsoleLogger(), "two\nlines", false)
        .error(platform::NSError("TestDomain", 1, std::string("first\r\n[x] ERROR: second")));
    EXPECT_EQ(loggedSince(before), "[DATE - [two\n    lines] ERROR: first\n    [x] ERROR: second\n");
}

TEST_F(LoggerTest, WithoutTheLogsFolderEntriesGoToTheSystemLogUntilItExists) {
    fs::remove_all(logs());
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "console on" : "console off");
        auto run = tarn::test::runInMountNamespace([&] {
            std::vector<std::string> logged =
                tarn::test::captureSystemLog([&] { makeLogger(console).info("lost"); });
            // Logging must not create the folder. The answer travels back as the last string,
            // behind the captured entries.
            logged.push_back(fs::exists(logs()) ? "Logs folder made" : "no Logs folder");
            return logged;
        });
        if (!run.output) {
            GTEST_SKIP() << run.skipReason;
        }
        // With the console on, the message arrives twice: once as the console's copy and once in
        // place of the file entry. With it off, only the latter remains.
        std::vector<std::string> expected(console ? 2 : 1, "[LoggerTest] INFO: lost");
        expected.push_back("no Logs folder");
        EXPECT_EQ(*run.output, expected);
    }

    // The next entry tries again.
    Logger logger = makeLogger(false);
    // The logger was built while the folder was still missing, so this shows that it looks for the
    // file again with each entry and does not remember the earlier failure.
    fs::create_directories(logs());
    auto before = Clock::now();
    logger.info("found");
    EXPECT_EQ(loggedSince(before), "[DATE - [LoggerTest] INFO: found\n");
}

// getLogger's cache and console switch belong to the process: each case starts the probe afresh.
class GetLoggerTest : public LoggerTest {
  protected:
    // Returns what the probe printed, or a text with its exit status if that was not 0. That text
    // is never empty, so callers comparing with "" also check the status.
    std::string runProbe(const std::vector<std::string>& arguments) const {
        auto probe =
            platform::Subprocess::launch(TARN_LOGGER_PROBE, arguments, platform::ChildOutput::combinedPipe);
        // The pipe is drained before waiting: a child blocked on a full pipe could not exit, and
        // waiting first would then hang.
        std::string output = probe->readOutputToEnd();
        int status = probe->waitUntilExit();
        return status == 0 ? output : "probe ended with status " + std::to_string(status) + ": " + output;
    }
};

TEST_F(GetLoggerTest, LaterCallsReturnTheFirstLoggerAndArgumentsTurnTheConsoleOn) {
    env.set("TARN_PROBE_NAMES", "First.log,Second.log");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> systemLog;
    };
    // The probe's main takes no parameters, so the logger itself must notice that the process was
    // started with an argument.
    const Case cases[] = {
        {{}, {}},
        {{"--install"}, {"[logger_probe] INFO: entry 0", "[logger_probe] INFO: entry 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        fs::remove(logs() / "First.log");
        auto before = Clock::now();
        auto run = tarn::test::runInMountNamespace([&] {
            std::string output;
            auto logged = tarn::test::captureSystemLog([&] { output = runProbe(c.arguments); });
            // The probe's own output is appended behind the system log entries, then checked and
            // removed below before the entries are compared.
            logged.push_back(output);
            return logged;
        });
        if (!run.output) {
            GTEST_SKIP() << run.skipReason;
        }
        EXPECT_EQ(run.output->back(), "");
        run.output->pop_back();
        EXPECT_EQ(*run.output, c.systemLog);
        EXPECT_EQ(undated(readFile(logs() / "First.log"), before, Clock::now()),
                  "[DATE - [logger_probe] INFO: entry 0\n"
                  "[DATE - [logger_probe] INFO: entry 1\n");
        // The second name is ignored: both entries are in First.log because the second call
        // returned the logger made by the first.
        EXPECT_FALSE(fs::exists(logs() / "Second.log"));
    }
}

class GetLoggerConcurrencyTest : public GetLoggerTest {};

// Which thread's name wins is a matter of timing, so the test counts the files in the folder
// instead of expecting a particular one.
TEST_F(GetLoggerConcurrencyTest, TheFirstCallFromManyThreadsBuildsExactlyOneLogger) {
    constexpr int kThreads = 16;
    env.set("TARN_PROBE_THREADS", std::to_string(kThreads));
    auto before = Clock::now();
    ASSERT_EQ(runProbe({}), "");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logs())) {
        files.push_back(entry.path());
    }
    // Must stop the test on failure, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    std::istringstream lines(undated(readFile(files[0]), before, Clock::now()));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        seen.insert(line);
    }
    // The threads write in no fixed order, so the lines are compared as sets: entries "thread 0"
    // to "thread 15" must all be in the winner's file.
    std::set<std::string> expected;
    for (int index = 0; index < kThreads; ++index) {
        expected.insert("[DATE - [logger_probe] INFO: thread " + std::to_string(index));
    }
    EXPECT_EQ(seen, expected);
}

class LoggerConcurrencyTest : public LoggerTest {};

TEST_F(LoggerConcurrencyTest, EntriesFromManyThreadsStayWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kEntries = 100;
    Logger logger = makeLogger(false);
    auto before = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread captures its own copy of the logger, and all copies write to the same file.
        // The padding runs from none for thread 0 to 280 characters for thread 7.
        threads.emplace_back([logger, t] {
            // Texts of different lengths, so that any interleaving would show.
            for (int i = 0; i < kEntries; ++i) {
                logger.info("thread " + std::to_string(t) + " entry " + std::to_string(i) +
                            std::string(t * 40, 'x'));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(undated(readFile(logFile()), before, Clock::now()));
    // A multiset ignores the order of the 800 lines but keeps their number, so a lost, repeated or
    // torn line makes the comparison fail.
    std::multiset<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        seen.insert(line);
    }
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEntries; ++i) {
            expected.insert("[DATE - [LoggerTest] INFO: thread " + std::to_string(t) + " entry " +
                            std::to_string(i) + std::string(t * 40, 'x'));
        }
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
