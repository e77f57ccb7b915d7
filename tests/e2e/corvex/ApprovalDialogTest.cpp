// The administrator's approval asked by a dialog (the sandbox's --approval ask), on a virtual display of
// the test's own that the sandbox is given, answered over AT-SPI with real pointer clicks (approval.py).
#include <gtest/gtest.h>

#include "tests/e2e/corvex/HelperScenario.hpp"

using tarn::test::HelperScenario;
using tarn::test::ProgramOutcome;

namespace {

// A dialog that a test fails to answer ends the bless well within the test's own time.
const std::vector<std::string> kAsk{"--approval", "ask", "--approval-timeout", "30"};

// The app's bundle at $APP; ask NAME blesses from it as the account ann, its answer in $OUT/NAME;
// dialog_gone waits (ten seconds at most) until no approval dialog runs.
const std::string kAsking = R"SH(
APP=/tmp/apps/Lantrel.app
app_bundle "$APP"
ask() { as_account ann "$APP/Contents/MacOS/Lantrel" bless tarnwick.Corvex > "$OUT/$1"; }
dialog() { /usr/bin/python3 "$APPROVAL" "$@"; }
dialog_gone() {
    for _ in $(seq 100); do
        pgrep -f /usr/libexec/tarn-approval > /dev/null || return 0
        sleep 0.1
    done
    return 1
}
)SH";

const std::string kDenied = "error 2: The administrator's approval was denied\n";

}  // namespace

// Asked for every bless, nothing remembered: "Deny" refuses this one, the next one asks again.
TEST(ApprovalDialogTest, TheDialogNamesTheAccountAndTheHelperAndItsButtonsAnswerEachBless) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.runOnDisplay(kAsking + R"SH(
ask denied &
dialog texts > "$OUT/texts"
dialog press Deny
wait
installed > "$OUT/installed-after-deny"
ask allowed &
dialog press Allow
wait
installed > "$OUT/installed"
)SH",
                                                   {"ann"}, kAsk);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.lines("texts"),
              (std::vector<std::string>{
                  "Add a helper tool", "\u201Ctarnwick.Lantrel\u201D wants to add a new helper tool.",
                  "Account: ann", "Helper tool: tarnwick.Corvex",
                  "The helper tool will run as root. Allow this for the account \u201Cann\u201D?"}))
        << outcome.output;
    EXPECT_EQ(scenario.text("denied"), kDenied) << outcome.output;
    EXPECT_EQ(scenario.text("installed-after-deny"), "");
    EXPECT_EQ(scenario.text("allowed"), "blessed\n") << outcome.output;
    EXPECT_EQ(scenario.lines("installed"),
              (std::vector<std::string>{"/Library/PrivilegedHelperTools/tarnwick.Corvex",
                                        "/Library/LaunchDaemons/tarnwick.Corvex.plist",
                                        "/var/run/xpc/tarnwick.Corvex"}));
}

TEST(ApprovalDialogTest, AnApprovalNeverAnsweredIsDeniedWhenItsTimeIsUpAndTheDialogEnds) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.runOnDisplay(kAsking + R"SH(
ask answer &
dialog texts > /dev/null && echo shown > "$OUT/shown"
wait
dialog_gone && echo gone > "$OUT/dialog"
installed > "$OUT/installed"
)SH",
                                                   {"ann"}, {"--approval", "ask", "--approval-timeout", "2"});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("shown"), "shown\n") << outcome.output;
    EXPECT_EQ(scenario.text("answer"),
              "error 2: The administrator's approval was not given within 2 seconds\n")
        << outcome.output;
    EXPECT_EQ(scenario.text("dialog"), "gone\n");
    EXPECT_EQ(scenario.text("installed"), "");
}

// A requester that ends while its approval is asked ends its request: the dialog goes, nothing is
// installed, and the next request is served.
TEST(ApprovalDialogTest, ARequesterThatEndsWhileItsApprovalIsAskedEndsItsRequest) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.runOnDisplay(kAsking + R"SH(
ask first &
dialog texts > /dev/null && echo shown > "$OUT/shown"
pkill -KILL -f "^$APP/Contents/MacOS/Lantrel bless"
wait
dialog_gone && echo gone > "$OUT/dialog"
installed > "$OUT/installed-after-exit"
ask next &
dialog press Allow
wait
)SH",
                                                   {"ann"}, kAsk);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("shown"), "shown\n") << outcome.output;
    EXPECT_EQ(scenario.text("first"), "") << outcome.output;
    EXPECT_EQ(scenario.text("dialog"), "gone\n");
    EXPECT_EQ(scenario.text("installed-after-exit"), "");
    EXPECT_EQ(scenario.text("next"), "blessed\n") << outcome.output;
}

// The helper is checked before the approval is asked; one that another file takes the place of, or that
// is written over, meanwhile is not installed, nor is what took its place.
TEST(ApprovalDialogTest, AHelperSwappedWhileTheApprovalIsAskedIsNotInstalled) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string name;
        std::string swap;  // run as root while the dialog shows; $OTHER is a helper of another team
    };
    for (const Case& c : {
             Case{"renamed over", R"(cp "$OTHER" "$BUNDLED.new" && mv -f "$BUNDLED.new" "$BUNDLED")"},
             Case{"written over", R"(cat "$OTHER" > "$BUNDLED")"},
         }) {
        HelperScenario scenario;
        ProgramOutcome outcome = scenario.runOnDisplay(kAsking + R"SH(
OTHER=$(signed_by_other_team "$HELPER")
BUNDLED=$APP/Contents/Library/LaunchServices/tarnwick.Corvex
ask answer &
dialog texts > /dev/null
)SH" + c.swap + R"SH(
dialog press Allow
wait
installed > "$OUT/installed"
)SH",
                                                       {"ann"}, kAsk);

        EXPECT_EQ(outcome.status, 0) << c.name << "\n" << outcome.output;
        EXPECT_EQ(
            scenario.text("answer"),
            "error 5: The helper tool /tmp/apps/Lantrel.app/Contents/Library/LaunchServices/tarnwick.Corvex "
            "changed during the bless\n")
            << c.name << "\n"
            << outcome.output;
        EXPECT_EQ(scenario.text("installed"), "") << c.name;
    }
}

// One bless at a time, in order: a second request waits for its turn, while launchd goes on starting
// jobs for their clients.
TEST(ApprovalDialogTest, WhileAnApprovalIsAskedJobsStartAndTheNextRequestWaitsItsTurn) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.runOnDisplay(kAsking + R"SH(
bless
ask first &
dialog texts > /dev/null
ask second &
for _ in $(seq 50); do pgrep -f "^$APP/Contents/MacOS/Lantrel bless" | wc -l | grep -qx 2 && break; sleep 0.1; done
timeout 10 "$CLIENT" tarnwick.Corvex setChecksum=abc > "$OUT/served"
pgrep -fc /usr/libexec/tarn-approval > "$OUT/dialogs"
dialog press Deny
for _ in $(seq 100); do [ -s "$OUT/first" ] && break; sleep 0.1; done
dialog press Allow
wait
)SH",
                                                   {"ann"}, kAsk);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("served"), "setChecksum=abc: ok\n") << outcome.output;
    EXPECT_EQ(scenario.text("dialogs"), "1\n");
    EXPECT_EQ(scenario.text("first"), kDenied) << outcome.output;
    EXPECT_EQ(scenario.text("second"), "blessed\n") << outcome.output;
}
