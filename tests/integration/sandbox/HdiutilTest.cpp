// hdiutil detach as an account in the sandbox: launchd unmounts a volume at /Volumes/NAME for it, and
// nothing else.
#include <gtest/gtest.h>

#include "SandboxRun.hpp"
#include "Scenario.hpp"

using tarn::test::kScenarioPreamble;
using tarn::test::ProgramOutcome;
using tarn::test::runScenario;

// Each "== NAME" line starts one attempt, and as_ann adds hdiutil's error text and exit status to
// the output, so a failed detach is recorded without ending the scenario. The order matters: the
// volume has to be still mounted for the busy case, and the successful detach has to come before
// the repeated one.
TEST(HdiutilTest, AnAccountDetachesTheInstallerVolumeAndNothingElse) {
    TARN_REQUIRE_SANDBOX();
    // The background sleep keeps its working folder inside the volume, which makes it busy;
    // /tmp/inside tells the loop that the cd has happened. The sleep is killed and waited for, or
    // the later detach would find the volume busy too. Both the link and the ".." path lead to
    // /tmp, a mount itself, so "mounted /tmp" would show a detach that followed them.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
as_ann() { setpriv --reuid=ann --regid=ann --init-groups "$@" 2>&1; echo "status $?"; }
mounted() { mountpoint -q "$1" && echo "$1 mounted" || echo "$1 not mounted"; }
echo "== in use"
(cd /Volumes/Lantrel && touch /tmp/inside && exec setpriv --reuid=ann --regid=ann --init-groups sleep 30) &
busy=$!
for _ in $(seq 50); do [ -e /tmp/inside ] && break; sleep 0.1; done
as_ann hdiutil detach /Volumes/Lantrel
kill "$busy"; wait "$busy" 2>/dev/null
mounted /Volumes/Lantrel
echo "== a link out of /Volumes"
ln -s /tmp /Volumes/Elsewhere
as_ann hdiutil detach /Volumes/Elsewhere
mounted /tmp
echo "== outside /Volumes"
as_ann hdiutil detach /tmp
as_ann hdiutil detach /Volumes/Lantrel/../../tmp
mounted /tmp
echo "== the installer volume"
as_ann hdiutil detach /Volumes/Lantrel
mounted /Volumes/Lantrel
echo "== again"
as_ann hdiutil detach /Volumes/Lantrel
echo "== nothing there"
as_ann hdiutil detach /Volumes/Nothing
)SH",
                                         {"ann"});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(outcome.output,
              "== in use\n"
              "hdiutil: detach failed - Resource busy\nstatus 1\n"
              "/Volumes/Lantrel mounted\n"
              "== a link out of /Volumes\n"
              "hdiutil: detach failed - /Volumes/Elsewhere is not a mounted volume\nstatus 1\n"
              "/tmp mounted\n"
              "== outside /Volumes\n"
              "hdiutil: detach failed - only a volume mounted at /Volumes/NAME can be detached\nstatus 1\n"
              "hdiutil: detach failed - only a volume mounted at /Volumes/NAME can be detached\nstatus 1\n"
              "/tmp mounted\n"
              "== the installer volume\n"
              "\"Lantrel\" ejected.\nstatus 0\n"
              "/Volumes/Lantrel not mounted\n"
              "== again\n"
              "hdiutil: detach failed - /Volumes/Lantrel is not a mounted volume\nstatus 1\n"
              "== nothing there\n"
              "hdiutil: detach failed - No such file or directory\nstatus 1\n");
}
