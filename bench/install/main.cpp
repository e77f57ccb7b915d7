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
#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "Platform/Subprocess.hpp"
#include "bench/support/BenchProcess.hpp"
#include "tests/support/TempDir.hpp"

namespace {

// Run inside the sandbox after helper-steps.sh; prints "ours NANOSECONDS" and "shell NANOSECONDS".
const char* const kRuns = R"SH(
set -e
payload=$(mktemp -d)
mkdir -p "$payload/Applications/Tarnwick Brennock.app/Contents/Resources"
head -c "$((SIZE_MIB * 1048576))" /dev/urandom > "$payload/Applications/Tarnwick Brennock.app/Contents/Resources/payload"
tar -cf /tmp/served.pkg -C "$payload" Applications
rm -rf "$payload"
serve_updates
URL="http://127.0.0.1:$(cat /tmp/update.port)/TarnwickDesktop.pkg"
CACHE=$HOME/Library/Caches/TarnwickDesktop

clean() {
    rm -rf /Applications "$CACHE" /tmp/shell-download /tmp/user-*
    sync
}

shell_install() {
    mkdir -p /tmp/shell-download
    curl -sS -D /tmp/shell-download/headers -o /tmp/shell-download/TarnwickDesktop.pkg "$URL"
    local expected
    expected=$(tr -d '\r' < /tmp/shell-download/headers | sed -n 's/^x-amz-meta-checksum: //p')
    [ "$(sha256sum /tmp/shell-download/TarnwickDesktop.pkg | cut -d' ' -f1)" = "$expected" ]
    mkdir -p "$CACHE"
    mv /tmp/shell-download/TarnwickDesktop.pkg "$CACHE/TarnwickDesktop.pkg"
    [ "$(sha256sum "$CACHE/TarnwickDesktop.pkg" | cut -d' ' -f1)" = "$expected" ]
    /usr/sbin/installer -pkg "$CACHE/TarnwickDesktop.pkg" -target / > /dev/null
}

for _ in $(seq "$RUNS"); do
    clean
    start=$(date +%s%N)
    "$HELPER" --install > /dev/null
    echo "ours $(( $(date +%s%N) - start ))"
    clean
    start=$(date +%s%N)
    shell_install
    echo "shell $(( $(date +%s%N) - start ))"
done
)SH";

struct Best {
    double ours = std::numeric_limits<double>::max();
    double shell = std::numeric_limits<double>::max();
};

Best bestOf(const std::string& output) {
    Best best;
    std::istringstream lines(output);
    for (std::string side; lines >> side;) {
        double nanoseconds = 0;
        lines >> nanoseconds;
        double seconds = nanoseconds / 1e9;
        std::printf("%-6s %.3f s\n", side.c_str(), seconds);
        (side == "ours" ? best.ours : best.shell) =
            std::min(side == "ours" ? best.ours : best.shell, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = bench::parseOptions(argc, argv, {256, 3});
    tarn::test::TempDir stage("bench-install");
    std::string script =
        "HELPER='" TARN_HELPER_EXECUTABLE "'\nUPDATE_SERVICE='" TARN_UPDATE_SERVICE "'\nOUT='" +
        stage.path().string() + "'\nSIZE_MIB=" + std::to_string(options.sizeMiB) +
        "\nRUNS=" + std::to_string(options.runs) + "\nsource '" TARN_HELPER_STEPS "'\n" + kRuns;
    tarn::test::writeFile(stage / "bench.sh", script);
    std::printf("unattended installation of a %zu MiB package, %d runs each, in the sandbox\n",
                options.sizeMiB, options.runs);
    bench::Run run =
        bench::timeProcess(TARN_SANDBOX_SCRIPT, {"--tools", TARN_TOOLS_DIR, "--bind", TARN_BINARY_DIR,
                                                 "--bind", stage.path().string(), "--bind", TARN_HELPER_STEPS,
                                                 "--", "/bin/bash", (stage / "bench.sh").string()});
    Best best = bestOf(run.output);
    std::printf("ours (tarnwick.Corvex --install): best %.3f s\n", best.ours);
    std::printf("shell tools (curl, sha256sum, mv, sha256sum, installer): best %.3f s\n", best.shell);
    std::printf("ratio: %.2f\n", best.shell / best.ours);
    return 0;
}
