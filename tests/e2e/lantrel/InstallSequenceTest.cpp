// Whole runs of the install sequence in the sandbox: the driver (SequenceDriver.cpp), in its bundle on
// the installer volume, runs as an account against the real launchd, its blessing, the helper, the
// installer stand-in, the update service and the error-reporting server on loopback. The scenario
// itself runs as root, to set up the services, to change the system at a point of the run and to look at
// what the run left (driver-steps.sh).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/corvex/HelperScenario.hpp"
#include "tests/support/LoopbackSentryServer.hpp"

using tarn::test::HelperScenario;
using Lines = std::vector<std::string>;

namespace {

const char* const kAccount = "tester";
const std::string kNoHelperFiles = "/Library/LaunchDaemons:\n\n/Library/PrivilegedHelperTools:\n";
const std::string kBlessedHelperFiles =
    "/Library/LaunchDaemons:\ntarnwick.Corvex.plist\n\n/Library/PrivilegedHelperTools:\ntarnwick.Corvex\n";
const Lines kUntilInstalling = {"phase Preparing", "version 4.2.0", "phase Downloading", "phase Installing"};
const std::string kWrongDigest(64, '0');

Lines plus(Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::string appEntry(const std::string& level, const std::string& text) {
    return "[LantrelDriver] " + level + ": " + text;
}

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One sandbox with the driver's bundle on the installer volume and the account that runs it; the
// approval of blessings is answered as told.
class SequenceRun {
  public:
    explicit SequenceRun(const std::string& approval = "allow") : approval_(approval) {
        scenario_.set("DRIVER", "/Volumes/Lantrel/LantrelDriver.app/Contents/MacOS/LantrelDriver")
            .set("ACCOUNT", kAccount)
            .set("SENTRY_SERVICE", TARN_SENTRY_SERVICE)
            .set("SENTRY_KEY", tarn::test::LoopbackSentryServer::kPublicKey)
            .set("TEAM_SERVER", TARN_TRANSPORT_PROGRAMS "/transport-server-team")
            .set("OTHER_TEAM_SERVER", TARN_TRANSPORT_PROGRAMS "/transport-server-other-team")
            .source(TARN_DRIVER_STEPS);
    }

    void run(const std::string& script) {
        auto outcome =
            scenario_.run(script, {kAccount}, {"--app", TARN_DRIVER_BUNDLE, "--approval", approval_});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
    }

    // What the driver's observers were told and how its runs ended, without the progress lines and
    // without what the sequence prints itself.
    Lines lines() const {
        Lines lines;
        for (const auto& line : scenario_.lines("driver")) {
            for (const char* kind : {"phase ", "message ", "version ", "returned", "retry"}) {
                if (line.rfind(kind, 0) == 0) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }
    Lines allLines() const { return scenario_.lines("driver"); }
    // The driver's standard error and its lines, for a failure message.
    std::string output() const { return scenario_.text("driver-errors") + scenario_.text("driver"); }
    int status() const { return std::stoi(scenario_.text("status")); }
    // The messages of the reports that reached the server, in their order of arrival; each was sent as
    // an event of the environment "test" for the account.
    Lines reports() const {
        Lines messages;
        for (const auto& line : scenario_.lines("reports")) {
            auto event = nlohmann::json::parse(nlohmann::json::parse(line).at("body").get<std::string>());
            EXPECT_EQ(event.at("environment"), "test");
            EXPECT_EQ(event.at("tags").at("User"), kAccount);
            messages.push_back(event.at("message").get<std::string>());
        }
        return messages;
    }
    Lines log() const { return scenario_.logEntries("log"); }
    std::string text(const std::string& name) const { return scenario_.text(name); }

  private:
    std::string approval_;
    HelperScenario scenario_;
};

}  // namespace

TEST(InstallSequenceTest, AWholeRunInstallsThePackageRemovesTheHelperDetachesTheVolumeAndEndsWithStatusZero) {
    TARN_REQUIRE_SANDBOX();
    SequenceRun run;
    run.run(R"SH(
serve_app
run_driver
settle
keep_results
)SH");
    EXPECT_EQ(run.status(), 0) << run.output();
    // The version is known before the download is announced.
    EXPECT_EQ(run.lines(), plus(kUntilInstalling, {"phase CleaningUp"})) << run.output();
    Lines all = run.allLines();
    auto downloading = std::find(all.begin(), all.end(), "phase Downloading");
    auto installing = std::find(all.begin(), all.end(), "phase Installing");
    ASSERT_LT(downloading, installing);
    auto lastProgress =
        std::find_if(std::make_reverse_iterator(installing), std::make_reverse_iterator(downloading),
                     [](const std::string& line) { return line.rfind("progress ", 0) == 0; });
    ASSERT_NE(lastProgress.base(), downloading) << "no progress during the download";
    EXPECT_EQ(*lastProgress, "progress 100");

    EXPECT_EQ(run.text("installed"), "Tarnwick Brennock 4.2\n");
    EXPECT_TRUE(contains(run.log(), appEntry("INFO", "Was PKG installed: true"))) << run.text("log");
    // The helper removed itself, its job with it; the detach's shell, left running by the driver, took
    // the volume two seconds after the driver had ended.
    EXPECT_EQ(run.text("helper-files"), kNoHelperFiles);
    EXPECT_EQ(run.text("job"), "unloaded\n");
    EXPECT_TRUE(contains(all, "\"Lantrel\" ejected.")) << run.output();
    EXPECT_EQ(run.text("volume"), "detached\n");
    EXPECT_EQ(run.reports(), Lines{});
}

namespace {

// A run that ends in Error: how it is arranged and started (ending with finish_driver), the approval,
// what the driver is told, and what the blessing left.
struct FailureRow {
    const char* name;
    std::string approval;
    std::string script;
    Lines lines;  // "{digest}" stands for the served package's digest
    bool reported;
    std::string helperFiles;
    std::string helper;
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

std::string withDigest(std::string text, const std::string& digest) {
    const std::string mark = "{digest}";
    if (auto at = text.find(mark); at != std::string::npos) {
        text.replace(at, mark.size(), digest);
    }
    return text;
}

class InstallSequenceFailureTest : public ::testing::TestWithParam<FailureRow> {};

}  // namespace

// Each failure reaches the person as one text: shown, logged as an ERROR entry and, where reporting was
// set up, reported.
TEST_P(InstallSequenceFailureTest, EndsInErrorWithItsText) {
    TARN_REQUIRE_SANDBOX();
    const FailureRow& row = GetParam();
    SequenceRun run(row.approval);
    run.run(row.script);

    std::string digest = run.text("digest");
    digest.erase(digest.find_last_not_of('\n') + 1);
    Lines expected;
    for (const auto& line : row.lines) {
        expected.push_back(withDigest(line, digest));
    }
    EXPECT_EQ(run.lines(), expected) << run.output();
    EXPECT_EQ(run.status(), 1);
    const std::string text = expected[expected.size() - 2].substr(std::string("message ").size());
    Lines log = run.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), appEntry("ERROR", text));
    EXPECT_EQ(run.reports(), row.reported ? Lines{text} : Lines{});
    EXPECT_EQ(run.text("helper-files"), row.helperFiles);
    EXPECT_EQ(run.text("helper"), row.helper + "\n");
    EXPECT_EQ(run.text("installed"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallSequenceFailureTest,
    ::testing::Values(
        // Without a volume there are no settings, so reporting was never set up.
        FailureRow{"NoInstallerVolume",
                   "allow",
                   R"SH(
serve_app
# The driver's bundle stays, elsewhere; only the volume goes.
mkdir -p /Applications
cp -a /Volumes/Lantrel/LantrelDriver.app /Applications/
DRIVER=/Applications/LantrelDriver.app/Contents/MacOS/LantrelDriver
"$HARDEN" "$DRIVER"
umount /Volumes/Lantrel
start_driver
finish_driver 1
)SH",
                   {"phase Preparing", "phase Error", "message Unable to find settings file", "returned"},
                   false,
                   kNoHelperFiles,
                   "never started"},
        // Found once the helper is blessed; nothing is sent to it, so launchd never starts it.
        FailureRow{"NoChecksumInTheRecord", "allow",
                   R"SH(
serve_app --record-checksum none
start_driver
finish_driver 1
)SH",
                   plus(kUntilInstalling, {"phase Error", "message Checksum of file is invalid", "returned"}),
                   true, kBlessedHelperFiles, "never started"},
        FailureRow{"ApprovalDenied",
                   "deny",
                   R"SH(
serve_app
start_driver
finish_driver 1
)SH",
                   {"phase Preparing", "version 4.2.0", "phase Downloading", "phase Error",
                    "message Authorization not acquired.", "returned"},
                   true,
                   kNoHelperFiles,
                   "never started"},
        // The blessed helper's place is taken before its first start by a server of another team that
        // would let the app in: the app refuses it.
        FailureRow{
            "AHelperOfAnotherTeamInPlaceOfTheBlessedOne", "allow",
            R"SH(
serve_app
start_driver --hold Installing /tmp/go
wait_until 60 has_line "$OUT/driver" "phase Installing"
helper_in_place "$OTHER_TEAM_SERVER" tarnwick.Corvex --accept-team "$TEAM"
touch /tmp/go
finish_driver 1
)SH",
            plus(kUntilInstalling,
                 {"phase Error",
                  "message The operation couldn\u2019t be completed. (TransportError error 3.)", "returned"}),
            true, kBlessedHelperFiles, "never started"},
        // The record names another digest than the package's, whose own header matches it: the
        // download passes and the helper refuses the package.
        FailureRow{
            "AChecksumMismatchInTheHelper", "allow",
            "serve_app --record-checksum " + kWrongDigest + "\nstart_driver\nfinish_driver 1\n",
            plus(kUntilInstalling, {"phase Error",
                                    "message PKG file checksum does not match expected checksum. Expected: " +
                                        kWrongDigest + ", Got: {digest}",
                                    "returned"}),
            true, kBlessedHelperFiles, "started"}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The real helper never answers "installPKG" with false; a server of the app's team in its place does.
TEST(InstallSequenceTest, AFalseReplyEndsTheRunQuietlyInInstalling) {
    TARN_REQUIRE_SANDBOX();
    SequenceRun run;
    run.run(R"SH(
serve_app
start_driver --hold Installing /tmp/go
wait_until 60 has_line "$OUT/driver" "phase Installing"
helper_in_place "$TEAM_SERVER" tarnwick.Corvex --install-reply false
touch /tmp/go
finish_driver 1
)SH");
    EXPECT_EQ(run.lines(), plus(kUntilInstalling, {"returned"})) << run.output();
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.log(), Lines{appEntry("INFO", "Was PKG installed: false")}) << run.text("log");
    EXPECT_EQ(run.reports(), Lines{});
    EXPECT_EQ(run.text("installed"), "");
    // No clean-up and no detach.
    EXPECT_EQ(run.text("helper-files"), kBlessedHelperFiles);
    EXPECT_EQ(run.text("volume"), "mounted\n");
}

// Retry on the same executor runs everything again. What the first run left cannot serve the second:
// its blessing and its package are removed and the update service moves to another port, so the second
// run succeeds only with fresh settings, a fresh download and a fresh blessing.
TEST(InstallSequenceTest, RetryOnTheSameExecutorDownloadsAndBlessesAgain) {
    TARN_REQUIRE_SANDBOX();
    SequenceRun run;
    run.run(R"SH(
serve_app --record-checksum none
start_driver --retry /tmp/retry
wait_until 60 has_line "$OUT/driver" "message Checksum of file is invalid"
ls -A /Library/LaunchDaemons /Library/PrivilegedHelperTools > "$OUT/first-helper-files"
launchctl unload "$JOB"
rm "$JOB" "$TOOL" "/Users/$ACCOUNT/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg"
serve_app_updates
touch /tmp/retry
wait "$DRIVER_PID"
settle
keep_results
)SH");
    EXPECT_EQ(run.text("first-helper-files"), kBlessedHelperFiles);
    EXPECT_EQ(run.lines(),
              plus(plus(kUntilInstalling, {"phase Error", "message Checksum of file is invalid", "retry"}),
                   plus(kUntilInstalling, {"phase CleaningUp"})))
        << run.output();
    EXPECT_EQ(run.status(), 0);
    Lines all = run.allLines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "progress 100"), 2) << run.output();
    EXPECT_EQ(run.text("installed"), "Tarnwick Brennock 4.2\n");
    EXPECT_EQ(run.text("helper-files"), kNoHelperFiles);
    EXPECT_EQ(run.reports(), Lines{"Checksum of file is invalid"});
}
