#include "Corvex/helpers/Uninstaller.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "Common/CodeInfo.hpp"
#include "Common/Logger.hpp"
#include "Corvex/helpers/PackageInstallation.hpp"
#include "Corvex/helpers/UninstallError.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/ProcessInfo.hpp"
#include "Platform/Subprocess.hpp"

namespace Uninstaller {
namespace {

constexpr std::chrono::microseconds kProbeInterval{50'000};

// A decimal 32-bit signed number: an optional sign, then digits only, within range.
std::optional<std::int32_t> processIdIn(const std::string& word) {
    bool hasSign = !word.empty() && (word.front() == '+' || word.front() == '-');
    std::string_view digits = std::string_view(word).substr(hasSign ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Wider than the result, so that the range is checked once the sign is applied.
    std::int64_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    value = word.front() == '-' ? -value : value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

[[noreturn]] void uninstallImmediately() {
    // The helper being removed may have gone in the middle of an installation.
    removeAbandonedPackageCopies();
    auto launchctl =
        platform::Subprocess::launch(kLaunchctlPath, {"unload", kJobFilePath}, platform::ChildOutput::inherit,
                                     platform::QualityOfService::utility);
    logger().info("about to wait for launchctl...");
    int status = launchctl->waitUntilExit();
    if (status != 0) {
        throw UninstallError::launchctlFailure(status);
    }
    logger().info("unloaded from launchctl");
    platform::fs::removeItem(kJobFilePath);
    logger().info("property list deleted");
    platform::fs::removeItem(kHelperToolPath);
    logger().info("helper tool deleted");
    logger().info("uninstall completed, exiting...");
    std::exit(0);
}

// Ids of 0 and below name process groups for the probe, not the one process to outlive: nothing to
// wait for.
[[noreturn]] void uninstallAfterProcessExits(std::int32_t pid) {
    while (pid > 0 && platform::process::processAcceptsSignals(pid)) {
        std::this_thread::sleep_for(kProbeInterval);
    }
    uninstallImmediately();
}

}  // namespace

void uninstallFromXPC() {
    std::string pid = std::to_string(platform::process::processId());
    logger().info("uninstall requested, PID " + pid);
    platform::Url executable = CodeInfo::currentCodeLocation();
    // Nobody waits for it: it outlives this process and waits for it to end. It leads a process group
    // of its own, as launchd ends the rest of the job's group once this process has gone.
    platform::Subprocess::launch(executable.path(), {uninstallCommand, pid}, platform::ChildOutput::inherit,
                                 platform::QualityOfService::utility, {}, platform::ProcessGroup::own);
    logger().info("about to exit...");
    // Straight out, from a handler thread: the other threads' work and the process's static objects
    // are left as they are, and the request in progress gets no reply.
    std::_Exit(0);
}

void uninstallFromCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        uninstallImmediately();
    }
    auto pid = processIdIn(arguments[1]);
    if (!pid) {
        throw UninstallError::notProcessId(arguments[1]);
    }
    uninstallAfterProcessExits(*pid);
}

}  // namespace Uninstaller
