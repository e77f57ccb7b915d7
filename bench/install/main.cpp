// An unattended installation of a large package in the sandbox, beside the same steps done by shell tools
// in the same run:
//
//   bench_install [--size-mib N] [--runs N]        (256 MiB and 3 runs unless told)
//
// One sandbox holds the update service on loopback, serving a package of N MiB (a tar archive of random
// bytes), and the installer stand-in. Ours is "tarnwick.Corvex --install": settings, version record,
// download to a temporary file, digest against the checksum header, move into the caches folder, private
// copy, digest against the record, installer. The shell tools do the same steps: curl to a file (with the
// response headers), sha256sum against the header, mv into the caches folder, sha256sum, the installer.
// The two alternate; before each run everything an earlier one made is removed. Each side's best time
// counts. The last line is "ratio: R", R being the shell tools' time over ours (above 1: we are faster).
#include <cstdio>
#include <string>

#include "bench/support/SandboxBench.hpp"

namespace {

// Run inside the sandbox after helper-steps.sh and install-steps.sh; prints "ours NANOSECONDS" and
// "shell NANOSECONDS" for each run.
const char* const kRuns = R"SH(
set -e
large_package
serve_updates
for _ in $(seq "$RUNS"); do
    clean
    time_run ours "$HELPER" --install
    clean
    time_run shell shell_install
done
)SH";

}  // namespace

int main(int argc, char** argv) {
    auto options = bench::parseOptions(argc, argv, {256, 3});
    tarn::test::TempDir stage("bench-install");
    std::printf("unattended installation of a %zu MiB package, %d runs each, in the sandbox\n",
                options.sizeMiB, options.runs);
    bench::Run run = bench::runInSandbox(stage, {{{"HELPER", TARN_HELPER_EXECUTABLE},
                                                  {"UPDATE_SERVICE", TARN_UPDATE_SERVICE},
                                                  {"SIZE_MIB", std::to_string(options.sizeMiB)},
                                                  {"RUNS", std::to_string(options.runs)}},
                                                 {TARN_HELPER_STEPS, TARN_INSTALL_STEPS},
                                                 {},
                                                 kRuns});
    bench::printBest(bench::bestTimes(run.output), "tarnwick.Corvex --install");
    return 0;
}
