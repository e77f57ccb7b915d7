// SHA-256 of a large package: FileHelper::getChecksumOf beside sha256sum, on the same file in one run.
//
//   bench_checksum [--size-mib N] [--runs N]
//
// Both sides run as processes of their own and are timed from start to exit, best of N runs each, with
// the file already in the page cache. Our side's peak memory is the high-water mark of its resident set
// (VmHWM), read by the hashing process itself when it is done. The last line is "ratio: R", R being
// sha256sum's time over ours (above 1: we are faster).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Common/FileHelper.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Uuid.hpp"
#include "bench/support/BenchProcess.hpp"

namespace {

constexpr std::size_t kMiB = 1 << 20;

// The hashing process: prints the digest and its peak resident set in KiB.
int hashChild(const std::string& path) {
    std::string digest = FileHelper::getChecksumOf(platform::Url::fileURL(path));
    std::cout << digest << " " << bench::residentKiB("VmHWM") << std::endl;
    return 0;
}

// A file of the given size whose bytes do not repeat (xorshift), written piece by piece.
void writeTestFile(const std::string& path, std::size_t sizeMiB) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> piece(kMiB / sizeof(std::uint64_t));
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t n = 0; n < sizeMiB; ++n) {
        for (auto& word : piece) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(kMiB));
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find_first_of(" \n"));
}

int runBenchmark(const bench::Options& options, const std::string& self) {
    std::string path = platform::fs::temporaryDirectory()
                           .appendingPathComponent("bench-checksum-" + platform::uuid::newUuidString())
                           .path();
    std::cout << "writing " << options.sizeMiB << " MiB to " << path << std::endl;
    writeTestFile(path, options.sizeMiB);

    double ours = std::numeric_limits<double>::max();
    double peer = std::numeric_limits<double>::max();
    std::string ourDigest, peerDigest, peakKiB;
    // The first run of each warms the page cache and is not counted.
    for (int run = 0; run <= options.runs; ++run) {
        bench::Run our = bench::timeProcess(self, {"--hash", path});
        bench::Run their = bench::timeProcess("/usr/bin/sha256sum", {path});
        if (run == 0) {
            continue;
        }
        ours = std::min(ours, our.seconds);
        peer = std::min(peer, their.seconds);
        std::istringstream fields(our.output);
        fields >> ourDigest >> peakKiB;
        peerDigest = firstWord(their.output);
    }
    std::filesystem::remove(path);

    const double mib = static_cast<double>(options.sizeMiB);
    std::printf("file: %zu MiB, page cache warm, best of %d runs each\n", options.sizeMiB, options.runs);
    std::printf("ours (FileHelper::getChecksumOf): %.3f s, %.0f MiB/s, peak memory %.1f MiB\n", ours,
                mib / ours, std::stod(peakKiB) / 1024.0);
    std::printf("sha256sum: %.3f s, %.0f MiB/s\n", peer, mib / peer);
    std::printf("digests %s: %s\n", ourDigest == peerDigest ? "match" : "DIFFER", ourDigest.c_str());
    std::printf("ratio: %.2f\n", peer / ours);
    return ourDigest == peerDigest ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--hash") {
            return hashChild(argv[2]);
        }
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        return runBenchmark(bench::parseOptions(argc, argv, {}), self);
    } catch (const std::exception& error) {
        std::cerr << "bench_checksum: " << error.what() << std::endl;
        return 1;
    }
}
