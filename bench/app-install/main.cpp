// The app's installation of a large package in the sandbox, beside the same steps done by shell tools in
// the same run:
//
//   bench_app-install [--size-mib N] [--runs N]        (256 MiB and 3 runs unless told)
//
// One sandbox holds launchd with its blessing (approval: allow), the update service on loopback serving a
// package of N MiB (a tar archive of random bytes), the error-reporting server and the installer stand-in.
// Ours is the install sequence through its test driver, run as an account from its bundle on the
// installer volume: settings, version record, download to a temporary file with its digest against the
// checksum header, move into the caches folder, blessing of the helper, the helper's private copy, digest
// against the record and installer run, the helper's removal, the detach; timed until the driver's
// process ends with status 0. The shell tools do what bench/install's peer does: curl to a file (with the
// response headers), sha256sum against the header, mv into the caches folder, sha256sum, the installer.
// The two alternate; before each run everything an earlier one made is removed, and the installer volume
// the detach took is put back. Each side's best time counts. Our peak resident-set growth during the
// download is the driver's VmHWM at the announcement after Downloading (so the move and the blessing are
// in it too) less its VmRSS as Downloading is announced, the largest of all runs. The last line is "ratio:
// R", R being the shell tools' time over ours (above 1: we are faster).
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "bench/support/SandboxBench.hpp"
#include "tests/support/LoopbackSentryServer.hpp"

namespace {

const char* const kAccount = "tester";

// Run inside the sandbox after helper-steps.sh, driver-steps.sh and install-steps.sh; prints "ours
// NANOSECONDS", "shell NANOSECONDS" and "growth KIB" for each run.
const char* const kRuns = R"SH(
set -e
large_package
serve_app
keep_volume
for _ in $(seq "$RUNS"); do
    clean "/Users/$ACCOUNT/Library/Caches/TarnwickDesktop"
    time_run ours run_driver --resident
    if [ "$(cat "$OUT/status")" != 0 ]; then
        echo "the driver ended with status $(cat "$OUT/status"):"
        cat "$OUT/driver" "$OUT/driver-errors"
        exit 1
    fi
    resident=$(sed -n 's/^resident //p' "$OUT/driver")
    peak=$(sed -n 's/^peak //p' "$OUT/driver")
    echo "growth $((peak - resident))"
    settle_and_restore_volume
    clean
    time_run shell shell_install
done
)SH";

// The largest "growth KIB" line, in KiB.
long largestGrowth(const std::string& output) {
    long largest = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("growth ", 0) == 0) {
            largest = std::max(largest, std::stol(line.substr(7)));
        }
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = bench::parseOptions(argc, argv, {256, 3});
    tarn::test::TempDir stage("bench-app-install");
    std::printf("the app's installation of a %zu MiB package, %d runs each, in the sandbox\n",
                options.sizeMiB, options.runs);
    bench::Run run = bench::runInSandbox(
        stage, {{{"UPDATE_SERVICE", TARN_UPDATE_SERVICE},
                 {"DRIVER", "/Volumes/Lantrel/LantrelDriver.app/Contents/MacOS/LantrelDriver"},
                 {"ACCOUNT", kAccount},
                 {"SENTRY_SERVICE", TARN_SENTRY_SERVICE},
                 {"SENTRY_KEY", tarn::test::LoopbackSentryServer::kPublicKey},
                 {"HARDEN", TARN_TOOLS_DIR "/harden"},
                 {"SIZE_MIB", std::to_string(options.sizeMiB)},
                 {"RUNS", std::to_string(options.runs)}},
                {TARN_HELPER_STEPS, TARN_DRIVER_STEPS, TARN_INSTALL_STEPS},
                {"--app", TARN_DRIVER_BUNDLE, "--account", kAccount, "--approval", "allow"},
                kRuns});
    bench::BestTimes best = bench::bestTimes(run.output);
    std::printf(
        "our peak resident-set growth during the download: %.1f MiB (largest of the runs; goal: under 32)\n",
        static_cast<double>(largestGrowth(run.output)) / 1024.0);
    bench::printBest(best, "the install sequence, as an account");
    return 0;
}
