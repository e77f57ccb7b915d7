// The install sequence with the real core against a loopback update service. The blessing goes through
// the real AuthUtil and bless client to a test's own bless socket (BlessTestServer stands in for launchd),
// and the helper's routes are served by the transport's signed test server (HelperProcess stands in for
// the blessed helper). hdiutil is a script on PATH that writes down how it was called (DetachRecorder).
#include "Lantrel/PhaseExecutor.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "Lantrel/AppServices.hpp"
#include "Platform/Sha256.hpp"
#include "Platform/launchd/BlessRequest.hpp"
#include "tests/support/BlessTestServer.hpp"
#include "tests/support/DetachRecorder.hpp"
#include "tests/support/DownloadFolder.hpp"
#include "tests/support/LoopbackSentryServer.hpp"
#include "tests/support/LoopbackUpdateService.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/PhaseNames.hpp"
#include "tests/support/ProgramLog.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/unit/Lantrel/HelperProcess.hpp"

using namespace std::chrono_literals;
using platform::launchd::BlessErrorCode;
using platform::launchd::BlessReply;
using tarn::test::HelperProcess;
using tarn::test::LoopbackUpdateService;
using tarn::test::nameOf;
using tarn::test::ProgramLog;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const std::string kPackage = tarn::test::patternBody(150000);
const std::string kDigest = platform::crypto::hexString(platform::crypto::sha256(kPackage));

std::string generic(const std::string& type, int caseNumber) {
    return "The operation couldn\u2019t be completed. (" + type + " error " + std::to_string(caseNumber) +
           ".)";
}

// The executor as the page holds it, with the settings read from the test's volume and the end of the
// app written down instead of ending the test program.
class TestExecutor : public PhaseExecutor {
  public:
    explicit TestExecutor(const fs::path& volume) {
        platform::Url volumeUrl = platform::Url::fileURL(volume.string(), true);
        installer().settings = SettingsHelper([volumeUrl] { return std::vector<platform::Url>{volumeUrl}; });
    }
    void withoutVolume() {
        installer().settings = SettingsHelper([] { return std::vector<platform::Url>{}; });
    }

    std::atomic<int> ends{0};

  protected:
    void endApp() override { ++ends; }
};

class PhaseExecutorTest : public ::testing::Test {
  protected:
    PhaseExecutorTest() {
        tarn::test::writeFile(volume / ".settings.json", "{\"ApiBaseUrl\": \"" + service.url("") + "\"}");
        serveRecord(kDigest);
        service.servePackage(kPackage, kDigest);
        sentryClient().setup(sentry.dsn(),
                             "http://127.0.0.1:" + std::to_string(sentry.port()) + "/tarn-test-dapi/api/v1");
        sentryClient().setUser("tester");
        launchd.onRequest([this](const auto&) { phaseAtBless = nameOf(executor.currentPhase()); });
        observe(executor);
    }

    void serveRecord(const std::optional<std::string>& checksum) {
        nlohmann::json record = {{"version", "4.2.0"},
                                 {"download", service.url(LoopbackUpdateService::kPackagePath)}};
        if (checksum) {
            record["checksum"] = *checksum;
        }
        service.answerVersion(200, record.dump());
    }

    // Every announcement and version as a line: "Downloading", "Error: TEXT", "version 4.2.0".
    void observe(PhaseExecutor& observed) {
        observed.onPhaseChange([this](ExecutionPhase phase, std::optional<std::string> message) {
            events.push_back(nameOf(phase) + (message ? ": " + *message : ""));
        });
        observed.onVersionInfo(
            [this](const VersionInfo& info) { events.push_back("version " + info.version); });
        observed.onDownloadProgressChange([this](double percent) { progress.push_back(percent); });
    }

    Lines logged() const { return ProgramLog::instance().entriesSince(logMark); }
    // The messages of the reports that arrived, once the given number has arrived or the time is up.
    Lines reports(std::size_t count) const {
        Lines messages;
        for (const auto& request : sentry.waitForRequests(count, 15s)) {
            messages.push_back(nlohmann::json::parse(request.body).value("message", ""));
        }
        return messages;
    }
    std::string cachedPackage() const {
        return std::string(std::getenv("HOME")) + "/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg";
    }

    std::size_t logMark = ProgramLog::instance().mark();
    tarn::test::TempDir volume{"Lantrel-volume"};  // its own name is the mount path's third component
    tarn::test::ProxyEnvironment proxies;
    tarn::test::DetachRecorder hdiutil;
    tarn::test::DownloadFolder downloads;
    tarn::test::OutputCapture output;
    LoopbackUpdateService service;
    tarn::test::LoopbackSentryServer sentry;
    tarn::test::BlessTestServer launchd;
    TestExecutor executor{volume.path()};
    Lines events;
    std::vector<double> progress;
    std::string phaseAtBless;
};

}  // namespace

TEST_F(PhaseExecutorTest, AWholeRunAnnouncesEachPhaseInOrderAndEndsTheAppAfterTheDetachHasStarted) {
    HelperProcess helper;
    // The page replaces the progress observer while the download runs; the download keeps the first one.
    std::vector<double> replacement;
    executor.onDownloadProgressChange([&](double percent) {
        progress.push_back(percent);
        executor.onDownloadProgressChange([&](double later) { replacement.push_back(later); });
    });
    executor.start();

    EXPECT_EQ(events, (Lines{"Preparing", "version 4.2.0", "Downloading", "Installing", "CleaningUp"}));
    EXPECT_EQ(executor.ends, 1);
    EXPECT_EQ(executor.currentPhase(), ExecutionPhase::CleaningUp);
    ASSERT_EQ(progress.size(), 100u);
    EXPECT_EQ(progress.back(), 100.0);
    EXPECT_TRUE(replacement.empty());
    // The blessing came after the download, while the page still showed it.
    EXPECT_EQ(phaseAtBless, "Downloading");
    ASSERT_EQ(launchd.received().size(), 1u);
    EXPECT_EQ(launchd.received()[0].request->label, "tarnwick.Corvex");
    // The helper got the record's checksum and the cached package; its leaving while it handles
    // "uninstall" is no failure.
    EXPECT_EQ(helper.handled(), (Lines{"setChecksum " + kDigest, "setPKGLocation " + cachedPackage(),
                                       "installPKG", "uninstall"}));
    EXPECT_EQ(tarn::test::readFile(cachedPackage()), kPackage);
    EXPECT_EQ(logged(), Lines{"INFO: Was PKG installed: true"});

    // The app ended without waiting for the detach, which comes two seconds later from the shell it left.
    EXPECT_FALSE(hdiutil.hasRun());
    EXPECT_EQ(hdiutil.waitForDetach(), "detach /Volumes/Lantrel");
}

TEST_F(PhaseExecutorTest, WithoutObserversTheSameWorkIsDone) {
    HelperProcess helper;
    TestExecutor unobserved{volume.path()};
    unobserved.start();
    EXPECT_EQ(unobserved.ends, 1);
    EXPECT_EQ(unobserved.currentPhase(), ExecutionPhase::CleaningUp);
    EXPECT_EQ(helper.handled(), (Lines{"setChecksum " + kDigest, "setPKGLocation " + cachedPackage(),
                                       "installPKG", "uninstall"}));
    EXPECT_EQ(hdiutil.waitForDetach(), "detach /Volumes/Lantrel");
}

TEST_F(PhaseExecutorTest, EveryFailureIsLoggedReportedAndAnnouncedWithItsText) {
    const std::string wrongDigest(64, '0');
    using Options = std::vector<std::string>;
    struct Row {
        const char* what;
        std::function<void(TestExecutor&)> arrange;
        std::optional<Options> helper;  // the helper's options; none: no helper runs
        std::string text;
        std::string phaseBefore;
        Lines handled;
    };
    const Row rows[] = {
        {"no installer volume",
         [](TestExecutor& e) { e.withoutVolume(); },
         std::nullopt,
         "Unable to find settings file",
         "Preparing",
         {}},
        {"the version request is refused",
         [&](TestExecutor&) { service.answerVersion(404, "{}"); },
         std::nullopt,
         "Unable to get version info for Tarnwick Brennock at this time: Got 404",
         "Preparing",
         {}},
        {"the download's checksum header differs",
         [&](TestExecutor&) { service.servePackage(kPackage, wrongDigest); },
         std::nullopt,
         generic("InstallerError", 1),
         "Downloading",
         {}},
        {"the approval is denied",
         [&](TestExecutor&) {
             launchd.answer(BlessReply::failure(BlessErrorCode::approvalDenied, "Denied"));
         },
         Options{},
         "Authorization not acquired.",
         "Downloading",
         {}},
        {"app and helper do not satisfy each other",
         [&](TestExecutor&) {
             launchd.answer(BlessReply::failure(BlessErrorCode::requirementsNotSatisfied, "No"));
         },
         Options{},
         "Plist signature is invalid",
         "Downloading",
         {}},
        {"the record has no checksum",
         [&](TestExecutor&) { serveRecord(std::nullopt); },
         Options{},
         "Checksum of file is invalid",
         "Installing",
         {}},
        {"the helper refuses an empty checksum",
         [&](TestExecutor&) { serveRecord(""); },
         Options{},
         generic("TransportError", 12),
         "Installing",
         {"setChecksum "}},
        {"the helper finds another digest",
         [&](TestExecutor&) { serveRecord(wrongDigest); },
         Options{"--install-reply", "check"},
         "PKG file checksum does not match expected checksum. Expected: " + wrongDigest + ", Got: " + kDigest,
         "Installing",
         {"setChecksum " + wrongDigest, "setPKGLocation " + cachedPackage(), "installPKG"}},
    };
    std::size_t reported = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        serveRecord(kDigest);
        service.servePackage(kPackage, kDigest);
        launchd.answer(BlessReply{});
        TestExecutor failing{volume.path()};
        observe(failing);
        row.arrange(failing);
        std::optional<HelperProcess> helper;
        if (row.helper) {
            helper.emplace(*row.helper);
        }
        std::size_t mark = ProgramLog::instance().mark();
        failing.start();

        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), "Error: " + row.text);
        EXPECT_EQ(events[events.size() - 2], row.phaseBefore);
        EXPECT_EQ(failing.currentPhase(), ExecutionPhase::Error);
        EXPECT_EQ(failing.ends, 0);
        Lines entries = ProgramLog::instance().entriesSince(mark);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), "ERROR: " + row.text);
        if (helper) {
            EXPECT_EQ(helper->handled(), row.handled);
        }
        Lines messages = reports(++reported);
        ASSERT_EQ(messages.size(), reported);
        EXPECT_EQ(messages.back(), row.text);
    }
}

TEST_F(PhaseExecutorTest, AHelperOfAnotherTeamInPlaceOfTheBlessedOneIsRefused) {
    HelperProcess stranger({}, HelperProcess::Team::other);
    executor.start();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "Error: " + generic("TransportError", 3));
    EXPECT_EQ(stranger.handled(), Lines{});
    EXPECT_EQ(reports(1), Lines{generic("TransportError", 3)});
}

TEST_F(PhaseExecutorTest, AFalseReplyEndsTheRunQuietlyInInstalling) {
    HelperProcess helper({"--install-reply", "false"});
    executor.start();
    EXPECT_EQ(events, (Lines{"Preparing", "version 4.2.0", "Downloading", "Installing"}));
    EXPECT_EQ(executor.currentPhase(), ExecutionPhase::Installing);
    EXPECT_EQ(executor.ends, 0);
    EXPECT_EQ(helper.handled(),
              (Lines{"setChecksum " + kDigest, "setPKGLocation " + cachedPackage(), "installPKG"}));
    EXPECT_EQ(logged(), Lines{"INFO: Was PKG installed: false"});
    // Nothing was reported: a report made now is the first to arrive.
    sentryClient().captureAsync("marker", std::nullopt);
    EXPECT_EQ(reports(1), Lines{"marker"});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sentry.requests().size(), 1u);
    EXPECT_FALSE(hdiutil.hasRun());
}

TEST_F(PhaseExecutorTest, RetryRunsEverythingAgainOnTheSameExecutor) {
    HelperProcess helper;
    launchd.answer(BlessReply::failure(BlessErrorCode::approvalDenied, "Denied"));
    executor.start();
    EXPECT_EQ(events.back(), "Error: Authorization not acquired.");
    launchd.answer(BlessReply{});
    events.clear();
    progress.clear();
    executor.start();

    EXPECT_EQ(events, (Lines{"Preparing", "version 4.2.0", "Downloading", "Installing", "CleaningUp"}));
    EXPECT_EQ(progress.size(), 100u);
    EXPECT_EQ(executor.ends, 1);
    const std::string version = LoopbackUpdateService::kVersionPath;
    const std::string package = LoopbackUpdateService::kPackagePath;
    EXPECT_EQ(service.requests(), (Lines{version, package, version, package}));
    auto blesses = launchd.received();
    ASSERT_EQ(blesses.size(), 2u);
    EXPECT_NE(blesses[0].request->authorization, blesses[1].request->authorization);
    EXPECT_EQ(helper.handled(), (Lines{"setChecksum " + kDigest, "setPKGLocation " + cachedPackage(),
                                       "installPKG", "uninstall"}));
    EXPECT_EQ(hdiutil.waitForDetach(), "detach /Volumes/Lantrel");
}

TEST_F(PhaseExecutorTest, StopEndsTheRunBeforeItsNextStep) {
    executor.onVersionInfo([&](const VersionInfo&) {
        events.push_back("version");
        executor.stop();
    });
    executor.start();
    EXPECT_EQ(events, (Lines{"Preparing", "version", "Stopped"}));
    EXPECT_EQ(service.requests(), Lines{LoopbackUpdateService::kVersionPath});
    EXPECT_TRUE(launchd.received().empty());
    EXPECT_EQ(logged(), Lines{});
}

namespace {
class PhaseExecutorConcurrencyTest : public PhaseExecutorTest {};
}  // namespace

TEST_F(PhaseExecutorConcurrencyTest, ThePageMayReadThePhaseAndReplaceObserversWhileTheRunGoesOn) {
    HelperProcess helper({"--install-reply", "false"});
    std::atomic<bool> running{true};
    std::atomic<int> announcements{0};
    std::set<ExecutionPhase> seen;
    // The page's thread: it reads the phase and installs observers of its own while the sequence runs.
    std::thread page([&] {
        while (running) {
            seen.insert(executor.currentPhase());
            executor.onPhaseChange([&](ExecutionPhase, std::optional<std::string>) { ++announcements; });
            executor.onDownloadProgressChange([](double) {});
            executor.onVersionInfo([](const VersionInfo&) {});
        }
    });
    executor.start();
    running = false;
    page.join();
    EXPECT_EQ(executor.currentPhase(), ExecutionPhase::Installing);
    for (ExecutionPhase phase : seen) {
        EXPECT_TRUE(phase == ExecutionPhase::Preparing || phase == ExecutionPhase::Downloading ||
                    phase == ExecutionPhase::Installing)
            << nameOf(phase);
    }
    // Each of the three announcements went to one observer or the other, none to both or neither.
    auto first = std::count_if(events.begin(), events.end(),
                               [](const std::string& event) { return event.rfind("version", 0) != 0; });
    EXPECT_EQ(first + announcements, 3);
}
