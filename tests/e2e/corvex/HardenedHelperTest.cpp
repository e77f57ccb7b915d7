// Signed programs run hardened, and the helper serves only peers that do: what an account tries in the
// sandbox against the blessed helper, which launchd starts as root.
#include <gtest/gtest.h>

#include "tests/e2e/corvex/HelperScenario.hpp"

using tarn::test::helperError;
using tarn::test::helperInfo;
using tarn::test::HelperScenario;
using tarn::test::plus;

namespace {

const std::vector<std::string> kAccounts{"mallory"};

// The job stops for good and its log is kept; a disconnect that was about to be logged has had its time.
const std::string kFinish = R"SH(
sleep 0.3
launchctl unload "$JOB"
cp "$ROOT_LOG" "$OUT/log"
)SH";

// A same-team client of root's is still served, and finds no state that an account could have set.
const std::string kServedAfterwards = R"SH(
"$CLIENT" tarnwick.Corvex installPKG > "$OUT/after"
)SH";

const std::string kMissing = "FileNotFoundError(\"PKG file does not exist at the location\")";
// The error line of a request that finds no package.
const std::string kMissingFailure =
    "handlerError(HandlerFailure(localizedDescription: \"The operation couldn\u2019t be completed. "
    "(XPCActionError error 3.)\", typeName: \"XPCActionError\", underlyingError: " +
    kMissing + "))";

// The service's log: its start, a line for each of the errors, and the root client's request afterwards.
std::vector<std::string> logOf(const std::vector<std::string>& errors) {
    std::vector<std::string> entries = helperInfo({"Tarnwick Online Installer", "Starting XPCServer..."});
    for (const auto& error : errors) {
        entries.push_back(helperError("XPC server error: " + error));
    }
    entries.push_back(helperError("XPC server error: " + kMissingFailure));
    return entries;
}

}  // namespace

// The account gives the installed helper program a library of its own, which would open a connection as
// the helper program and send the requests that install the account's package as root. Hardened, the
// loader never loads it; without the group (no_new_privs keeps the kernel from applying it) the library
// runs, and its connection is closed as it connects, before its token: the program it sits in does not
// run hardened.
TEST(HardenedHelperTest, ALibraryAnAccountInjectsNeverSpeaksForTheHelper) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
as_account mallory bash -c 'mkdir -p ~/root/etc && echo injected > ~/root/etc/tarn-injected &&
    tar -cf ~/evil.pkg -C ~/root etc'
DIGEST=$(sha256sum /Users/mallory/evil.pkg | cut -d' ' -f1)
"$CLIENT" --frames /tmp/attack.frames setPKGLocation=/Users/mallory/evil.pkg "setChecksum=$DIGEST" installPKG
for variable in LD_PRELOAD LD_AUDIT; do
    for start in hardened no_new_privs; do
        launcher=()
        [ "$start" = no_new_privs ] && launcher=(setpriv --no-new-privs)
        # A preloaded library comes before the sanitizers' runtime, which the tests may be built with.
        as_account mallory "${launcher[@]}" env "$variable=$INJECTED" TARN_INJECTED_FRAMES=/tmp/attack.frames \
            TARN_INJECTED_MARK=/tmp/mark ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$TOOL" \
            > /dev/null 2>&1
        echo "$variable $start: $(sed 's/process [0-9]*/process P/' /tmp/mark 2>/dev/null | tr '\n' ' ')" \
            >> "$OUT/marks"
        rm -f /tmp/mark
    done
done
[ -e /etc/tarn-injected ] && echo "written as root" > "$OUT/injected"
)SH" + kServedAfterwards + kFinish,
                                kAccounts);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    const std::string ran = "ran in process P as uid 501 closed before its token replies: 0 bytes ";
    EXPECT_EQ(scenario.lines("marks"),
              (std::vector<std::string>{"LD_PRELOAD hardened: ", "LD_PRELOAD no_new_privs: " + ran,
                                        "LD_AUDIT hardened: ", "LD_AUDIT no_new_privs: " + ran}));
    EXPECT_EQ(scenario.text("injected"), "");
    EXPECT_EQ(scenario.text("after"), "installPKG: XPCActionError " + kMissing + "\n");
    // One line for the connection of each library that ran, and nothing else of the account's.
    EXPECT_EQ(scenario.logEntries("log"), logOf({"insecure", "insecure"}));
}

// A tracer that is not root keeps the kernel from applying the group; one that is root may apply it, but
// its tracee is traced. Either way the helper closes the client's connection as it connects, and the
// client's call fails at once instead of waiting.
TEST(HardenedHelperTest, AClientStartedUnderATracerIsRefused) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
bless
timeout 10 strace -o /dev/null "$CLIENT" tarnwick.Corvex installPKG > "$OUT/root-traced"
echo "status $?" >> "$OUT/root-traced"
as_account mallory timeout 10 strace -o /dev/null "$CLIENT" tarnwick.Corvex installPKG > "$OUT/account-traced"
echo "status $?" >> "$OUT/account-traced"
# Untraced, the account's client passes the helper's check, and checks the helper through launchd.
as_account mallory "$CLIENT" tarnwick.Corvex installPKG > "$OUT/account"
)SH" + kServedAfterwards + kFinish,
                                kAccounts);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    const std::string refused = "installPKG: TransportError connectionInterrupted\nstatus 0\n";
    EXPECT_EQ(scenario.text("root-traced"), refused);
    EXPECT_EQ(scenario.text("account-traced"), refused);
    EXPECT_EQ(scenario.text("account"), "installPKG: XPCActionError " + kMissing + "\n");
    EXPECT_EQ(scenario.text("after"), "installPKG: XPCActionError " + kMissing + "\n");
    EXPECT_EQ(scenario.logEntries("log"), logOf({"insecure", "insecure", kMissingFailure}));
}

// Whoever starts a hardened program, its loader runs in secure mode and the process may not be dumped:
// the account that started it can neither trace it nor read its environment, as it can a plain program.
TEST(HardenedHelperTest, AHardenedProgramRunsInSecureModeAndNoAccountCanTraceIt) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    auto outcome = scenario.run(R"SH(
for start in root account; do
    run=()
    [ "$start" = account ] && run=(as_account mallory)
    echo "$start, signed: $("${run[@]}" "$TEAM_PROBE" hardening)" >> "$OUT/modes"
    echo "$start, unsigned: $("${run[@]}" "$UNSIGNED_PROBE" hardening)" >> "$OUT/modes"
done
as_account mallory bash -c '
    "$1" wait > /tmp/hardened-ready & hardened=$!
    "$2" wait > /tmp/plain-ready & plain=$!
    for _ in $(seq 100); do [ -s /tmp/hardened-ready ] && [ -s /tmp/plain-ready ] && break; sleep 0.05; done
    timeout 1 strace -o /dev/null -p $hardened 2> /dev/null; echo "tracing its hardened program: status $?"
    timeout 1 strace -o /dev/null -p $plain 2> /dev/null; echo "tracing its plain program: status $?"
    cat /proc/$hardened/environ > /dev/null 2>&1 || echo "environment of the hardened program: not readable"
    cat /proc/$plain/environ > /dev/null 2>&1 && echo "environment of the plain program: readable"
    kill $hardened $plain' - "$TEAM_PROBE" "$UNSIGNED_PROBE" > "$OUT/tracing"
)SH",
                                kAccounts);
    ASSERT_EQ(outcome.status, 0) << outcome.output;

    EXPECT_EQ(scenario.lines("modes"),
              (std::vector<std::string>{
                  "root, signed: secure=1 dumpable=0", "root, unsigned: secure=0 dumpable=1",
                  "account, signed: secure=1 dumpable=0", "account, unsigned: secure=0 dumpable=1"}));
    // strace fails to attach (1), or attaches and is stopped by the time-out (124).
    EXPECT_EQ(scenario.lines("tracing"),
              (std::vector<std::string>{"tracing its hardened program: status 1",
                                        "tracing its plain program: status 124",
                                        "environment of the hardened program: not readable",
                                        "environment of the plain program: readable"}));
}
