#pragma once

// What the benchmarks share: their two options, the resident-set figures of the running process, and
// timing a process from start to exit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Subprocess.hpp"

namespace bench {

struct Options {
    std::size_t sizeMiB = 1024;
    int runs = 3;
};

// "--size-mib N" and "--runs N" (1 to 20) over the defaults given.
inline Options parseOptions(int argc, char** argv, Options options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--size-mib") {
            options.sizeMiB = std::max<std::size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        } else if (name == "--runs") {
            options.runs = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        }
    }
    return options;
}

// A field of /proc/self/status in KiB as text: "VmHWM" (the peak resident set) or "VmRSS" (the current).
inline std::string residentKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream fields(line.substr(field.size() + 1));
            std::string kib;
            fields >> kib;
            return kib;
        }
    }
    return "0";
}

struct Run {
    double seconds = 0;
    std::string output;
};

// Runs the program to its end with both output streams collected; a status other than 0 is an error.
inline Run timeProcess(const std::string& executable, const std::vector<std::string>& arguments) {
    auto start = std::chrono::steady_clock::now();
    auto child = platform::Subprocess::launch(executable, arguments, platform::ChildOutput::combinedPipe);
    std::string output = child->readOutputToEnd();
    int status = child->waitUntilExit();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        throw std::runtime_error(executable + " ended with status " + std::to_string(status) + ": " + output);
    }
    return {seconds, output};
}

// The best time of each side in the lines "ours NANOSECONDS" and "shell NANOSECONDS" of a benchmark's
// script, each of which is printed in seconds as it is read; other lines are passed over.
struct BestTimes {
    double ours = std::numeric_limits<double>::max();
    double shell = std::numeric_limits<double>::max();
};

inline BestTimes bestTimes(const std::string& output) {
    BestTimes best;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string side;
        double nanoseconds = 0;
        if (!(fields >> side >> nanoseconds) || (side != "ours" && side != "shell")) {
            continue;
        }
        double seconds = nanoseconds / 1e9;
        std::printf("%-6s %.3f s\n", side.c_str(), seconds);
        double& slot = side == "ours" ? best.ours : best.shell;
        slot = std::min(slot, seconds);
    }
    return best;
}

}  // namespace bench
