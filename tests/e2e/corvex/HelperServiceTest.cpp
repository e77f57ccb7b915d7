// The helper as the job that launchd starts for the app: blessed as the app's blessing would, and driven
// by the transport's signed test clients (of the helper's team, and of another).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/e2e/corvex/HelperScenario.hpp"

using tarn::test::helperError;
using tarn::test::helperInfo;
using tarn::test::HelperScenario;
using tarn::test::plus;

namespace {

// The job stops for good and its log is kept; a disconnect that was about to be logged has had its time.
const std::string kFinish = R"SH(
sleep 0.3
launchctl unload "$JOB"
cp "$ROOT_LOG" "$OUT/log"
)SH";

// What the helper logs when it starts as the service; the expected logs below begin with these two
// entries.
const std::vector<std::string> kServiceStart =
    helperInfo({"Tarnwick Online Installer", "Starting XPCServer..."});

// The text of a handler's error, as the client prints it and as the helper logs it after "XPC
// server error: ". The two differ in the underlying error: the client sees only
// "noDecodingPossible" or "notEncoded", the log has the real cause. For XPCActionError the case
// numbers used here are 0 for an empty checksum, 1 for an empty location, 2 for a failed
// installer, 3 for a missing package and 4 for a checksum mismatch.
std::string handlerFailure(const std::string& type, int caseNumber, const std::string& underlying) {
    return "handlerError(HandlerFailure(localizedDescription: \"The operation couldn\u2019t be completed. (" +
           type + " error " + std::to_string(caseNumber) + ".)\", typeName: \"" + type +
           "\", underlyingError: " + underlying + "))";
}

}  // namespace

TEST(HelperServiceTest, TheRoutesShareOneStateAcrossConnections) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
record_installer
bless
package_at /Users/pkg/TarnwickDesktop.pkg
echo -n "$DIGEST" > "$OUT/digest"
"$CLIENT" tarnwick.Corvex installPKG setChecksum= setPKGLocation= "setChecksum=$DIGEST" installPKG \
    setPKGLocation=/Users/pkg/none.pkg setPKGLocation=/Users/pkg/TarnwickDesktop.pkg installPKG > "$OUT/first"
"$CLIENT" tarnwick.Corvex installPKG "setChecksum=${DIGEST^^}" installPKG > "$OUT/second"
cat "/Applications/Tarnwick Brennock.app/Contents/MacOS/Brennock" > "$OUT/installed"
fake_installer 'printf "nope"; exit 1'
"$CLIENT" tarnwick.Corvex "setChecksum=$DIGEST" installPKG > "$OUT/third"
)SH" + kFinish);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    const std::string missing = "FileNotFoundError(\"PKG file does not exist at the location\")";
    const std::string digest = scenario.text("digest");
    EXPECT_EQ(
        scenario.lines("first"),
        (std::vector<std::string>{
            "installPKG: XPCActionError " + missing,
            // The "set" routes declare no error type: their errors reach the client as handler failures.
            "setChecksum=: TransportError " + handlerFailure("XPCActionError", 0, "noDecodingPossible"),
            "setPKGLocation=: TransportError " + handlerFailure("XPCActionError", 1, "noDecodingPossible"),
            "setChecksum=" + digest + ": ok",
            "installPKG: XPCActionError " + missing,
            "setPKGLocation=/Users/pkg/none.pkg: ok",
            "setPKGLocation=/Users/pkg/TarnwickDesktop.pkg: ok",
            "installPKG: true",
        }));
    // A later connection finds what the earlier one set.
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const std::string mismatch =
        "InvalidChecksum(\"PKG file checksum does not match expected checksum. Expected: " + upper +
        ", Got: " + digest + "\")";
    EXPECT_EQ(scenario.lines("second"),
              (std::vector<std::string>{"installPKG: true", "setChecksum=" + upper + ": ok",
                                        "installPKG: XPCActionError " + mismatch}));
    EXPECT_EQ(scenario.text("installed"), "Tarnwick Brennock 4.2\n");
    const std::string failed =
        "InstallPKGError(\"Package installation failed with exit code 1. /Users/pkg/TarnwickDesktop.pkg\", "
        "\"nope\")";
    EXPECT_EQ(scenario.lines("third"), (std::vector<std::string>{"setChecksum=" + digest + ": ok",
                                                                 "installPKG: XPCActionError " + failed}));
    // One line per failed request; none for the clients' disconnects.
    EXPECT_EQ(
        scenario.logEntries("log"),
        plus(
            kServiceStart,
            {helperError("XPC server error: " + handlerFailure("XPCActionError", 3, missing)),
             helperError("XPC server error: " +
                         handlerFailure("XPCActionError", 0, "MissingChecksum(\"Invalid checksum: empty\")")),
             helperError("XPC server error: " +
                         handlerFailure("XPCActionError", 1, "MissingLocation(\"PKG location is empty\")")),
             helperError("XPC server error: " + handlerFailure("XPCActionError", 3, missing)),
             helperError("XPC server error: " + handlerFailure("XPCActionError", 4, mismatch)),
             helperError("XPC server error: " + handlerFailure("XPCActionError", 2, failed))}));
}

// Thirty installations at once, each holding its installer until the test lets them all end: every
// installer runs at once, another client is served meanwhile, and each installation is answered soon
// after its installer ends, not at the installer's time-out.
TEST(HelperServiceTest, ConcurrentInstallationsAreAnsweredAsTheirInstallersEndAndOthersServedMeanwhile) {
    TARN_REQUIRE_SANDBOX();
    constexpr int kInstallations = 30;
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
package_at /Users/pkg/TarnwickDesktop.pkg
fake_installer 'echo >> "$OUT/started"
for _ in $(seq 600); do [ -e "$OUT/release" ] && exit 0; sleep 0.05; done
exit 1'
timeout 60 "$CLIENT" tarnwick.Corvex "setChecksum=$DIGEST" setPKGLocation=/Users/pkg/TarnwickDesktop.pkg \
    'installPKG*30' > "$OUT/installs" &
installs=$!
for _ in $(seq 400); do
    [ "$(cat "$OUT/started" 2>/dev/null | wc -l)" -ge 30 ] && break
    sleep 0.05
done
cat "$OUT/started" | wc -l > "$OUT/started-count"
timeout 10 "$CLIENT" tarnwick.Corvex setChecksum=other > "$OUT/meanwhile"
date +%s%3N > "$OUT/released-at"
touch "$OUT/release"
wait "$installs"
)SH" + kFinish);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    EXPECT_EQ(scenario.text("started-count"), std::to_string(kInstallations) + "\n");
    EXPECT_EQ(scenario.text("meanwhile"), "setChecksum=other: ok\n");
    auto lines = scenario.lines("installs");
    ASSERT_EQ(lines.size(), 2u + kInstallations) << scenario.text("installs");
    const long long released = std::stoll(scenario.text("released-at"));
    // Generous for a loaded machine; a request held up behind the others waits for the 120 s time-out.
    constexpr long long kMarginMs = 5000;
    const std::regex answered("installPKG: true at (\\d+)");
    for (int i = 2; i < 2 + kInstallations; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, answered)) << lines[i];
        EXPECT_LE(std::stoll(match[1]) - released, kMarginMs) << lines[i];
    }
}

// An account may not look at the root helper's process itself: its client checks the helper through
// launchd's answer and is served; a client of another team still is not.
TEST(HelperServiceTest, AnAccountsClientChecksTheRootHelperThroughLaunchdAndIsServed) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
as_account tester "$CLIENT" tarnwick.Corvex setChecksum=abc installPKG > "$OUT/team"
as_account tester timeout 10 "$OTHER_CLIENT" tarnwick.Corvex installPKG > "$OUT/other"
)SH" + kFinish,
                                {"tester"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(
        scenario.lines("team"),
        (std::vector<std::string>{
            "setChecksum=abc: ok",
            "installPKG: XPCActionError FileNotFoundError(\"PKG file does not exist at the location\")"}));
    // Turned away as it connects: its call fails at once.
    EXPECT_EQ(scenario.text("other"), "installPKG: TransportError connectionInterrupted\n");
    EXPECT_EQ(
        scenario.logEntries("log"),
        plus(kServiceStart,
             {helperError("XPC server error: " +
                          handlerFailure("XPCActionError", 3,
                                         "FileNotFoundError(\"PKG file does not exist at the location\")")),
              helperError("XPC server error: insecure")}));
}

// The helper reads a package as the account that asked would: what the account may not read (a file of
// root's alone, or one in a folder it may not enter, even through a link of its own) is no package, and
// nothing of it is read or logged. Root's own request reads it.
TEST(HelperServiceTest, ThePackageIsReadWithTheRightsOfTheAccountThatAsked) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
mkdir -m 0700 /var/root/secret
package_at /var/root/secret/TarnwickDesktop.pkg
SECRET=$DIGEST
package_at /Users/tester/pkg/TarnwickDesktop.pkg
chown -R tester:tester /Users/tester/pkg
ln -s /var/root/secret /Users/tester/link
as_account tester "$CLIENT" tarnwick.Corvex "setChecksum=$DIGEST" \
    setPKGLocation=/etc/shadow installPKG \
    setPKGLocation=/var/root/secret/TarnwickDesktop.pkg installPKG \
    setPKGLocation=/Users/tester/link/TarnwickDesktop.pkg installPKG \
    setPKGLocation=/Users/tester/pkg/TarnwickDesktop.pkg installPKG > "$OUT/account"
"$CLIENT" tarnwick.Corvex "setChecksum=$SECRET" setPKGLocation=/var/root/secret/TarnwickDesktop.pkg \
    installPKG > "$OUT/root"
)SH" + kFinish,
                                {"tester"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string missing =
        "installPKG: XPCActionError FileNotFoundError(\"PKG file does not exist at the location\")";
    auto account = scenario.lines("account");
    ASSERT_EQ(account.size(), 9u) << scenario.text("account");
    for (int refused : {2, 4, 6}) {
        EXPECT_EQ(account[refused], missing) << account[refused - 1];
    }
    EXPECT_EQ(account[8], "installPKG: true");
    EXPECT_EQ(scenario.lines("root").back(), "installPKG: true") << scenario.text("root");
    // Nothing of what the account may not read reached the log: no digest of it.
    EXPECT_EQ(scenario.text("log").find("Got: "), std::string::npos) << scenario.text("log");
}

TEST(HelperServiceTest, AClientOfAnotherTeamIsTurnedAwayWithoutHanging) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
timeout 5 "$OTHER_CLIENT" tarnwick.Corvex installPKG > "$OUT/other"
echo $? > "$OUT/other-status"
)SH" + kFinish);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // Its connection ends as it connects: the call fails at once instead of waiting.
    EXPECT_EQ(scenario.text("other-status"), "0\n");
    EXPECT_EQ(scenario.text("other"), "installPKG: TransportError connectionInterrupted\n");
    EXPECT_EQ(scenario.logEntries("log"), plus(kServiceStart, {helperError("XPC server error: insecure")}));
}

// This script does not end with kFinish, because the uninstallation itself has to unload the job.
// Removal goes on after the client has lost its connection, so the script polls the log for the
// last message, up to 100 times 0.05 seconds, before it looks at the folders.
TEST(HelperServiceTest, UninstallRemovesTheJobAndTheToolFromASecondProcess) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
"$CLIENT" tarnwick.Corvex setChecksum=abc uninstall > "$OUT/client"
for _ in $(seq 100); do
    grep -q "uninstall completed" "$ROOT_LOG" && break
    sleep 0.05
done
ls -A /Library/LaunchDaemons /Library/PrivilegedHelperTools > "$OUT/left"
"$CLIENT" tarnwick.Corvex installPKG > "$OUT/after"
cp "$ROOT_LOG" "$OUT/log"
)SH");
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    // The helper ends while handling the request, which therefore gets no answer.
    EXPECT_TRUE(std::regex_match(scenario.text("client"),
                                 std::regex("setChecksum=abc: ok\nuninstall: TransportError connection"
                                            "(Interrupted|Invalid)\n")))
        << scenario.text("client");
    // Given two folders, ls prints a heading for each with a blank line between; headings alone
    // mean that both the property list and the tool are gone.
    EXPECT_EQ(scenario.text("left"), "/Library/LaunchDaemons:\n\n/Library/PrivilegedHelperTools:\n");
    // Unloaded: the service is gone.
    EXPECT_EQ(scenario.text("after"), "installPKG: TransportError connectionInvalid\n");

    auto log = scenario.logEntries("log");
    // Guards the index 2 and the iterators up to begin() + 3 used below.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), kServiceStart);
    EXPECT_TRUE(
        std::regex_match(log[2], std::regex("\\[tarnwick\\.Corvex\\] INFO: uninstall requested, PID \\d+")))
        << log[2];
    auto exiting = std::find(log.begin(), log.end(), helperInfo({"about to exit..."})[0]);
    ASSERT_NE(exiting, log.end());
    // Not asserted to be found: a missing entry would leave this at the end and pass the order
    // check, but the full comparison below would then fail.
    auto waiting = std::find(log.begin(), log.end(), helperInfo({"about to wait for launchctl..."})[0]);
    // The second process waits for the first to end before it unloads the job.
    EXPECT_LT(exiting, waiting);
    // The second process's lines, in their order; its first lines may come before "about to exit...".
    std::vector<std::string> second(log.begin() + 3, log.end());
    // With the first three entries skipped, "about to exit..." is the one line of the first
    // process left among the second's; taking it out leaves a sequence that can be compared
    // exactly.
    second.erase(std::find(second.begin(), second.end(), *exiting));
    EXPECT_EQ(second, helperInfo({"Tarnwick Online Installer", "Cleanning up online installer artefacts",
                                  "about to wait for launchctl...", "unloaded from launchctl",
                                  "property list deleted", "helper tool deleted",
                                  "uninstall completed, exiting..."}));
}

// The client pauses at "wait" until it gets SIGUSR1, which lets the script delete the tool between
// two requests of one connection. The first installPKG makes sure that the helper is already
// running by then; a running process outlives the removal of its file. The last installPKG shows
// that the service still answers after the failed uninstall.
TEST(HelperServiceTest, UninstallWithoutItsExecutableFailsAndTheServiceGoesOn) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
"$CLIENT" tarnwick.Corvex installPKG wait uninstall installPKG > "$OUT/client" &
client=$!
for _ in $(seq 100); do grep -q waiting "$OUT/client" && break; sleep 0.05; done
rm "$TOOL"
kill -USR1 "$client"
wait "$client"
)SH" + kFinish);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    const std::string missing = "FileNotFoundError(\"PKG file does not exist at the location\")";
    EXPECT_EQ(scenario.lines("client"),
              (std::vector<std::string>{
                  "installPKG: XPCActionError " + missing,
                  "waiting",
                  "uninstall: TransportError " + handlerFailure("CodeInfoError", 0, "notEncoded"),
                  "installPKG: XPCActionError " + missing,
              }));
    auto log = scenario.logEntries("log");
    // Two start entries, the first installPKG's error, the uninstall request, its error and the
    // second installPKG's error: the request is at index 3 and its failure at 4.
    ASSERT_EQ(log.size(), 6u) << scenario.text("log");
    EXPECT_TRUE(
        std::regex_match(log[3], std::regex("\\[tarnwick\\.Corvex\\] INFO: uninstall requested, PID \\d+")));
    EXPECT_EQ(log[4], helperError("XPC server error: " +
                                  handlerFailure("CodeInfoError", 0, "codeLocationNotRetrievable(-67068)")));
}

// One byte of a copy of the helper is overwritten before the copy is blessed. grep prints the byte
// offset of the property name, and dd writes a single X there; conv=notrunc keeps the rest of the
// file, so only the content differs from what was signed.
TEST(HelperServiceTest, AHelperWhoseSignatureIsBrokenCannotServe) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
cp "$HELPER" /tmp/tampered
offset=$(grep -obUaF LSMinimumSystemVersion /tmp/tampered | head -1 | cut -d: -f1)
printf X | dd of=/tmp/tampered bs=1 seek="$offset" conv=notrunc status=none
BLESS_FROM=/tmp/tampered bless
timeout 1 "$CLIENT" tarnwick.Corvex installPKG > "$OUT/client"
)SH" + kFinish);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    auto log = scenario.logEntries("log");
    // Only the first four entries are compared, two of the start and two errors, so the log may go
    // on after them.
    ASSERT_GE(log.size(), 4u) << scenario.text("log");
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              plus(kServiceStart,
                   {helperError("Creating XPC server error: The operation couldn\u2019t be completed. "
                                "(TransportError error 11.)"),
                    helperError("Unable to start XPC server: The operation couldn\u2019t be completed. "
                                "(TarnXPCError error 0.)")}));
}

// A helper that ends in the middle of an installation, killed or by the "uninstall" route's immediate
// exit, leaves no installer running: launchd ends the rest of the job's process group. Its private copy
// of the package stays until the next start-up of the helper, or the second process of the removal,
// finds that no process holds it any longer.
TEST(HelperServiceTest, NothingOfAnInstallationOutlivesAHelperThatEndsInTheMiddleOfIt) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string name;
        std::string end;    // ends the helper, whose process id is $helper
        std::string after;  // what happens next, until the copies are looked at again
    };
    const Case cases[] = {
        {"killed", "kill -KILL \"$helper\"", "\"$CLIENT\" tarnwick.Corvex setChecksum=again > /dev/null"},
        {"asked to uninstall", "\"$CLIENT\" tarnwick.Corvex uninstall > /dev/null",
         R"SH(for _ in $(seq 100); do grep -q "uninstall completed" "$ROOT_LOG" && break; sleep 0.05; done
ls -A /Library/LaunchDaemons /Library/PrivilegedHelperTools > "$OUT/helper-files")SH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperScenario scenario;
        auto outcome = scenario.run(R"SH(
bless
package_at /Users/pkg/TarnwickDesktop.pkg
fake_installer 'echo $$ > "$OUT/installer-pid"; exec sleep 30'
"$CLIENT" tarnwick.Corvex "setChecksum=$DIGEST" setPKGLocation=/Users/pkg/TarnwickDesktop.pkg installPKG \
    > "$OUT/client" &
wait_for_file "$OUT/installer-pid"
installer=$(cat "$OUT/installer-pid")
helper=$(awk '/^PPid:/ {print $2}' "/proc/$installer/status")
copies_left > "$OUT/copies-during"
)SH" + c.end + R"SH(
for _ in $(seq 100); do kill -0 "$installer" 2>/dev/null || break; sleep 0.05; done
kill -0 "$installer" 2>/dev/null && echo running > "$OUT/installer" || echo gone > "$OUT/installer"
wait
copies_left > "$OUT/copies-between"
)SH" + c.after + R"SH(
copies_left > "$OUT/copies-after"
pkill -f "^sleep 30$" || true
)SH");
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(scenario.lines("copies-during").size(), 1u) << scenario.text("copies-during");
        EXPECT_EQ(scenario.text("installer"), "gone\n");
        EXPECT_EQ(scenario.text("copies-after"), "");
        if (c.name == "killed") {
            // Nobody was left to remove it until the helper started again.
            EXPECT_EQ(scenario.text("copies-between"), scenario.text("copies-during"));
        } else {
            EXPECT_EQ(scenario.text("helper-files"),
                      "/Library/LaunchDaemons:\n\n/Library/PrivilegedHelperTools:\n");
        }
    }
}
