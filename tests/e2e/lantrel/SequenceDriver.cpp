// The install sequence without the window, for whole runs in the sandbox: it sets up error reporting as
// the window does when it appears, then runs PhaseExecutor::start off the main thread with observers that
// print one line for each thing they are told:
//
//   phase NAME             an announcement (the names of ExecutionPhase)
//   message TEXT           the text that came with it (Error), line feeds written as \n
//   version VERSION        the version record
//   progress PERCENT       the download's progress
//
//   LantrelDriver [--hold PHASE FILE] [--retry FILE] [--quit FILE] [--resident]
//
// --hold keeps the sequence in the observer of PHASE's first announcement until FILE exists, so that a
// test can change the system at that point (put another helper in place once the blessing is done).
// --retry starts the sequence again on the same executor, as the page's Retry does, once FILE exists after
// the first run came back. --quit waits for FILE before the driver ends after the last run came back, as
// the window would stay open (error reports go out in the background meanwhile). --resident prints
// "resident KIB" (VmRSS) as the download begins and "peak KIB" (VmHWM) at the next announcement.
// Every wait gives up after a minute. A sequence that succeeds ends the process with status 0 itself;
// when the last run comes back the driver prints "returned" and ends with status 1; 2 is a usage error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/Logger.hpp"
#include "Common/SettingsHelper.hpp"
#include "Lantrel/AppServices.hpp"
#include "Lantrel/PhaseExecutor.hpp"
#include "Lantrel/WindowAppearHandler.hpp"
#include "Platform/Console.hpp"
#include "Platform/ProcessInfo.hpp"
#include "tests/support/PhaseNames.hpp"

using platform::console::printLine;

namespace {

constexpr auto kLongestWait = std::chrono::seconds(60);

struct Options {
    std::optional<ExecutionPhase> holdPhase;
    std::string holdFile;
    std::optional<std::string> retryFile;
    std::optional<std::string> quitFile;
    bool resident = false;
};

std::optional<Options> parse(const std::vector<std::string>& words) {
    Options options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::size_t left = words.size() - i - 1;
        if (word == "--hold" && left >= 2) {
            options.holdPhase = tarn::test::phaseNamed(words[i + 1]);
            options.holdFile = words[i + 2];
            if (!options.holdPhase) {
                return std::nullopt;
            }
            i += 2;
        } else if (word == "--retry" && left >= 1) {
            options.retryFile = words[++i];
        } else if (word == "--quit" && left >= 1) {
            options.quitFile = words[++i];
        } else if (word == "--resident") {
            options.resident = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void waitForFile(const std::string& path) {
    auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            printLine("gave up waiting for " + path);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

std::string percentText(double percent) {
    std::ostringstream text;
    text << percent;
    return text.str();
}

// A field of this process's status in KiB, as the kernel writes it ("VmRSS", "VmHWM").
std::string statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream value(line.substr(field.size() + 1));
            std::string kib;
            value >> kib;
            return kib;
        }
    }
    return "unknown";
}

void observe(PhaseExecutor& executor, const Options& options) {
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto downloading = std::make_shared<std::atomic<bool>>(false);
    executor.onPhaseChange(
        [options, held, downloading](ExecutionPhase phase, std::optional<std::string> message) {
            if (options.resident && downloading->exchange(false)) {
                printLine("peak " + statusKiB("VmHWM"));
            }
            printLine("phase " + tarn::test::nameOf(phase));
            if (message) {
                printLine("message " + oneLine(*message));
            }
            if (options.resident && phase == ExecutionPhase::Downloading) {
                printLine("resident " + statusKiB("VmRSS"));
                downloading->store(true);
            }
            if (options.holdPhase == phase && !held->exchange(true)) {
                waitForFile(options.holdFile);
            }
        });
    executor.onVersionInfo([](const VersionInfo& info) { printLine("version " + oneLine(info.version)); });
    executor.onDownloadProgressChange([](double percent) { printLine("progress " + percentText(percent)); });
}

// As the progress page does: off the main thread, which waits for it here instead of drawing.
void runSequence(PhaseExecutor& executor) {
    std::thread sequence([&executor] { executor.start(); });
    sequence.join();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        platform::console::printErrorLine(
            "usage: LantrelDriver [--hold PHASE FILE] [--retry FILE] [--quit FILE] [--resident]");
        return 2;
    }
    {
        // What the window does as it appears: a settings reader of its own, dropped when set-up is done.
        SettingsHelper settings;
        onWindowAppear(settings, sentryClient(), logger(), platform::process::userName());
    }
    PhaseExecutor executor;
    observe(executor, *options);
    runSequence(executor);
    if (options->retryFile) {
        waitForFile(*options->retryFile);
        printLine("retry");
        runSequence(executor);
    }
    printLine("returned");
    if (options->quitFile) {
        waitForFile(*options->quitFile);
    }
    // As the sequence itself ends the process: report tasks may still run on the global queue, so no
    // static destructor may run under them.
    std::fflush(nullptr);
    std::_Exit(1);
}
