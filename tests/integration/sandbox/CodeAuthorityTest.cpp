// launchd's code authority, asked by an account that may not look at root's processes itself, and by
// strangers that misuse it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "SandboxRun.hpp"

using tarn::test::ProgramOutcome;
using tarn::test::runScenario;

namespace {

const std::string kPreamble = std::string("PROBE=") + TARN_AUTHORITY_PROBE +
                              "\nSIGNED=" + TARN_CODE_SIGNING_PROBES + "/probe-team\n" + R"SH(
set -u
# The account the sandbox made for the scenario, stepped down to as the sandbox runs --user's command.
as_account() {
    setpriv --reuid=tester --regid=tester --init-groups -- "$@"
}
)SH";
const std::vector<std::string> kAccounts{"tester"};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(CodeAuthorityTest, AnAccountLearnsWhatARootProcessRunsAndWhetherHardenedAndNothingOfOneThatHasEnded) {
    TARN_REQUIRE_SANDBOX();
    ProgramOutcome outcome = runScenario(kPreamble + R"SH(
"$SIGNED" wait > /tmp/signed.out &
signed=$!
# no_new_privs keeps the kernel from applying the program's group: the same program, not hardened.
setpriv --no-new-privs "$SIGNED" wait > /tmp/exposed.out &
exposed=$!
sleep 60 &
plain=$!
for _ in $(seq 100); do grep -q ready /tmp/signed.out && grep -q ready /tmp/exposed.out && break; sleep 0.05; done
echo "account, signed: $(as_account "$PROBE" code $signed)"
echo "account, signed, not hardened: $(as_account "$PROBE" code $exposed)"
echo "account asks, signed: $(as_account "$PROBE" ask $signed)"
echo "account asks, signed, not hardened: $(as_account "$PROBE" ask $exposed)"
echo "account, plain: $(as_account "$PROBE" code $plain)"
echo "root, plain: $("$PROBE" code $plain)"
echo "account asks: $(as_account "$PROBE" ask $plain)"
as_account "$PROBE" gone
"$PROBE" reused
kill $signed $exposed $plain
)SH",
                                         kAccounts);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("account, signed: team=" TARN_SIGNING_TEAM_ID " valid=0\n"),
              std::string::npos)
        << outcome.output;
    // Not hardened, it may have loaded what its invoker chose: its code is no longer what was signed.
    EXPECT_NE(
        outcome.output.find("account, signed, not hardened: team=" TARN_SIGNING_TEAM_ID " valid=-67063\n"),
        std::string::npos)
        << outcome.output;
    const std::string signedPath = std::string(TARN_CODE_SIGNING_PROBES) + "/probe-team";
    EXPECT_NE(outcome.output.find("account asks, signed: ok " + signedPath + " hardened=1\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("account asks, signed, not hardened: ok " + signedPath + " hardened=0\n"),
              std::string::npos)
        << outcome.output;
    // The account's answer is the one root gets by looking itself.
    EXPECT_NE(outcome.output.find("account, plain: team=none valid=-67062\n"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("root, plain: team=none valid=-67062\n"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("account asks: ok /usr/bin/sleep hardened=0\n"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("reaped: error -67065\nzombie: error -67065\n"), std::string::npos)
        << outcome.output;
    // The descriptor, not the id, names the process: an id taken over by another process tells nothing.
    EXPECT_NE(outcome.output.find("reused: error -67065\nsuccessor: ok /usr/bin/sleep hardened=0\n"),
              std::string::npos)
        << outcome.output;
}

// Malformed questions get no answer (a descriptor that names no process is answered as a process that has
// gone); an account that crowds the socket loses only its own connections, while another account is
// answered at once; and launchd's lines about refused askers stay few.
TEST(CodeAuthorityTest, StrangersAreRefusedAtLittleCostAndOthersAreAnsweredMeanwhile) {
    TARN_REQUIRE_SANDBOX();
    ProgramOutcome outcome = runScenario(kPreamble + R"SH(
# launchd's own lines go to the same output: what is checked comes from files, in one piece.
as_account "$PROBE" misuse > /tmp/misuse
cat /tmp/misuse
as_account "$PROBE" crowd 500 2500 > /tmp/crowd &
crowd=$!
sleep 1
start=$(date +%s%N)
echo "meanwhile: $("$PROBE" ask $$)"
echo "meanwhile took $(( ($(date +%s%N) - start) / 1000000 )) ms"
wait $crowd
cat /tmp/crowd
echo "afterwards: $(as_account "$PROBE" ask $$)"
)SH",
                                         kAccounts);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("no descriptor: closed\ntwo descriptors: closed\ntoo long: closed\n"
                                  "another question: closed\nno process: error -67065\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("meanwhile: ok /usr/bin/bash hardened=0\n"), std::string::npos)
        << outcome.output;
    std::smatch took;
    ASSERT_TRUE(std::regex_search(outcome.output, took, std::regex("meanwhile took (\\d+) ms")))
        << outcome.output;
    EXPECT_LT(std::stoi(took[1]), 1000);
    // Eight unanswered connections per account; the rest are closed at once, those eight when their time
    // to ask is up.
    EXPECT_NE(outcome.output.find("closed at once: 492\nclosed in the end: 500\n"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("afterwards: ok /usr/bin/bash hardened=0\n"), std::string::npos)
        << outcome.output;
    // 500 refusals in about three seconds: a burst of ten lines and about one a second after it.
    std::size_t lines = countOf(outcome.output, "launchd: code authority: refused");
    EXPECT_GE(lines, 5u);
    EXPECT_LE(lines, 16u) << outcome.output;
}
