// Whole runs of the install sequence in the sandbox: the driver (SequenceDriver.cpp), in its bundle on
// the installer volume, runs as an account against the real launchd, its blessing, the helper, the
// installer stand-in, the update service and the error-reporting server on loopback. The scenario
// itself runs as root, to set up the services and to look at what the run left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/e2e/corvex/HelperScenario.hpp"
#include "tests/support/LoopbackSentryServer.hpp"

using tarn::test::HelperScenario;
using Lines = std::vector<std::string>;

namespace {

const char* const kAccount = "tester";

// A run of the driver with the installer volume's settings naming the services.
class InstallSequenceTest : public ::testing::Test {
  protected:
    InstallSequenceTest() {
        scenario.set("DRIVER", "/Volumes/Lantrel/LantrelDriver.app/Contents/MacOS/LantrelDriver")
            .set("ACCOUNT", kAccount)
            .set("SENTRY_SERVICE", TARN_SENTRY_SERVICE)
            .set("SENTRY_KEY", tarn::test::LoopbackSentryServer::kPublicKey)
            .source(TARN_DRIVER_STEPS)
            .sandboxOptions({"--app", TARN_DRIVER_BUNDLE});
    }

    void run(const std::string& script) {
        auto outcome = scenario.run(script, {kAccount});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
    }

    // What the driver's observers were told and how its runs ended, without the progress lines (which a
    // test looks at on their own) and without what the sequence prints itself.
    Lines driverLines() const {
        Lines lines;
        for (const auto& line : scenario.lines("driver")) {
            for (const char* kind : {"phase ", "message ", "version ", "returned", "retry"}) {
                if (line.rfind(kind, 0) == 0) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }
    int driverStatus() const { return std::stoi(scenario.text("status")); }
    // The messages of the reports that reached the server, in their order of arrival.
    Lines reportedMessages() const {
        Lines messages;
        for (const auto& line : scenario.lines("reports")) {
            messages.push_back(
                nlohmann::json::parse(nlohmann::json::parse(line).at("body").get<std::string>())
                    .at("message")
                    .get<std::string>());
        }
        return messages;
    }
    Lines appLog() const { return scenario.logEntries("log"); }

    HelperScenario scenario;
};

std::string appError(const std::string& text) {
    return "[LantrelDriver] ERROR: " + text;
}

}  // namespace

// Without an installer volume there are no settings: reporting was never set up, so the failure is
// logged and shown but reaches nobody.
TEST_F(InstallSequenceTest, WithoutAnInstallerVolumeTheRunEndsInPreparingAndNothingIsReported) {
    TARN_REQUIRE_SANDBOX();
    run(R"SH(
serve_app
# The driver's bundle stays, elsewhere; only the volume goes.
mkdir -p /Applications
cp -a /Volumes/Lantrel/LantrelDriver.app /Applications/
DRIVER=/Applications/LantrelDriver.app/Contents/MacOS/LantrelDriver
"$HARDEN" "$DRIVER"
umount /Volumes/Lantrel
run_driver --quit /tmp/quit &
quit_driver_after_reports 1
wait $!
keep_results
)SH");
    EXPECT_EQ(driverLines(),
              (Lines{"phase Preparing", "phase Error", "message Unable to find settings file", "returned"}))
        << scenario.text("driver-errors");
    EXPECT_EQ(driverStatus(), 1);
    EXPECT_EQ(scenario.text("reports"), "");
    EXPECT_EQ(appLog(), (Lines{appError("Unable to initialize sentry client"),
                               appError("Unable to find settings file")}));
    EXPECT_EQ(scenario.text("helper-files"), "/Library/LaunchDaemons:\n\n/Library/PrivilegedHelperTools:\n");
}
