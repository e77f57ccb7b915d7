/*
 * Settles whether a bless is approved. fromEnvironment() turns environment variables into settings
 * and removes the two that steer approval; askApproval() answers at once for the fixed modes and
 * otherwise runs a dialog as a child process. While the dialog is up, one loop watches its exit,
 * the deadline and the requester. A bad setting throws JobError, whereas a dialog that cannot be
 * launched counts as cancelled.
 */
#include "Approval.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Console.hpp"
#include "Platform/Error.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/launchd/JobError.hpp"

namespace launchd {
namespace {

using Clock = std::chrono::steady_clock;
using platform::launchd::JobError;

// How often the wait for the dialog looks whether the requester is still there.
constexpr std::chrono::milliseconds kWatchInterval{100};
// A dialog that is told to end and does not is killed after this.
constexpr std::chrono::seconds kDialogEndTime{2};
constexpr long kLongestTimeout = 24 * 60 * 60;

ApprovalSettings::Mode modeNamed(const std::string& name) {
    if (name == "allow") {
        return ApprovalSettings::Mode::allow;
    }
    if (name == "deny") {
        return ApprovalSettings::Mode::deny;
    }
    if (name == "ask") {
        return ApprovalSettings::Mode::ask;
    }
    throw JobError(std::string(ApprovalSettings::kModeVariable) + " must be allow, deny or ask, not \"" +
                   name + "\"");
}

// The whole text has to be the number: "90" passes, while "90s" stops at the "s" and is refused. A
// value too large for long comes back as the largest long and fails the upper limit.
std::chrono::seconds secondsNamed(const std::string& text) {
    char* end = nullptr;
    long seconds = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || seconds < 1 || seconds > kLongestTimeout) {
        throw JobError(std::string(ApprovalSettings::kTimeoutVariable) +
                       " must be a whole number of seconds from 1 to " + std::to_string(kLongestTimeout));
    }
    return std::chrono::seconds(seconds);
}

// The variable's value, taken out of the environment; nothing when it is not set.
std::optional<std::string> takeVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    // The copy has to come before unsetenv(), which may invalidate the pointer from getenv(). A
    // variable set to nothing returns an empty string, not nullopt, so an empty mode is an error
    // rather than the default.
    std::string text = value;
    ::unsetenv(name);
    return text;
}

// A process descriptor becomes readable when its process ends. Zero milliseconds makes this a
// plain look; a failed poll counts as not ended.
bool processEnded(int pidFd, std::chrono::milliseconds within) {
    pollfd watch{pidFd, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(within.count())) > 0;
}

// Asks first, kills after kDialogEndTime, and returns only after waiting for the exit, so the
// runtime folder is not removed under a running dialog.
void endDialog(platform::Subprocess& dialog) {
    dialog.terminate();
    if (!processEnded(dialog.processDescriptor(), kDialogEndTime)) {
        ::syscall(SYS_pidfd_send_signal, dialog.processDescriptor(), SIGKILL, nullptr, 0);
    }
    dialog.waitUntilExit();
}

// Only status 0 allows. Anything unexpected, such as the 127 that env gives for a program it
// cannot find, counts as cancelled.
ApprovalAnswer answerOf(int status) {
    switch (status) {
        case 0:
            return ApprovalAnswer::allowed;
        case 1:
            return ApprovalAnswer::denied;
        default:
            return ApprovalAnswer::cancelled;
    }
}

// A folder removed with everything in it when this goes away.
struct RemovedFolder {
    std::string path;
    ~RemovedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

ApprovalAnswer askByDialog(const ApprovalSettings& settings, const ApprovalQuestion& question,
                           const RequesterGone& requesterGone) {
    if (settings.displayEnvironment.empty()) {
        return ApprovalAnswer::noDisplay;
    }
    // The toolkit's runtime files go to a folder of root's own, never one an account could have made.
    std::string runtime = "/var/run/tarn-approval.XXXXXX";
    if (!::mkdtemp(runtime.data())) {
        platform::console::printErrorLine("launchd: bless: cannot ask for approval: no runtime folder");
        return ApprovalAnswer::cancelled;
    }
    // Declared before dialog and so destroyed after it on each way out; the folder goes last.
    RemovedFolder removeRuntime{runtime};
    // Nothing of launchd's environment but the display reaches the dialog.
    std::vector<std::string> arguments{"-i",
                                       "HOME=/var/root",
                                       "PATH=/usr/bin:/bin",
                                       "LANG=C.UTF-8",
                                       "XDG_RUNTIME_DIR=" + runtime,
                                       "QT_QPA_PLATFORM=xcb",
                                       "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    // env takes NAME=VALUE words up to the first word without "=", which is the program, so the
    // display's variables have to come before kDialogProgram.
    arguments.insert(arguments.end(), settings.displayEnvironment.begin(), settings.displayEnvironment.end());
    arguments.insert(arguments.end(), {ApprovalSettings::kDialogProgram, "--account", question.account,
                                       "--label", question.label, "--app", question.app});
    std::unique_ptr<platform::Subprocess> dialog;
    try {
        dialog = platform::Subprocess::launch("/usr/bin/env", arguments);
    } catch (const platform::Error& error) {
        platform::console::printErrorLine("launchd: bless: cannot ask for approval: " +
                                          error.localizedDescription());
        return ApprovalAnswer::cancelled;
    }
    Clock::time_point deadline = Clock::now() + settings.timeout;
    // The exit is looked at first, so an answer that is there when the time runs out still counts.
    // requesterGone() does the waiting, up to 100 ms a round, which paces the loop.
    while (!processEnded(dialog->processDescriptor(), std::chrono::milliseconds(0))) {
        if (Clock::now() >= deadline) {
            endDialog(*dialog);
            return ApprovalAnswer::notInTime;
        }
        if (requesterGone(kWatchInterval)) {
            endDialog(*dialog);
            return ApprovalAnswer::requesterGone;
        }
    }
    return answerOf(dialog->waitUntilExit());
}

}  // namespace

ApprovalSettings ApprovalSettings::fromEnvironment() {
    ApprovalSettings settings;
    // Both variables are taken before either is parsed, so a bad mode does not leave the time-out
    // in the environment.
    std::optional<std::string> mode = takeVariable(kModeVariable);
    std::optional<std::string> timeout = takeVariable(kTimeoutVariable);
    if (mode) {
        settings.mode = modeNamed(*mode);
    }
    if (timeout) {
        settings.timeout = secondsNamed(*timeout);
    }
    const char* display = std::getenv("DISPLAY");
    // Without DISPLAY the list stays empty even if the other two are set, and askByDialog() then
    // answers noDisplay.
    if (display && *display) {
        settings.displayEnvironment.push_back(std::string("DISPLAY=") + display);
        for (const char* name : {"XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name); value && *value) {
                settings.displayEnvironment.push_back(std::string(name) + "=" + value);
            }
        }
    }
    return settings;
}

ApprovalAnswer askApproval(const ApprovalSettings& settings, const ApprovalQuestion& question,
                           const RequesterGone& requesterGone) {
    // The two fixed modes need neither a display nor a child process, and they do not look at the
    // requester.
    switch (settings.mode) {
        case ApprovalSettings::Mode::allow:
            return ApprovalAnswer::allowed;
        case ApprovalSettings::Mode::deny:
            return ApprovalAnswer::denied;
        case ApprovalSettings::Mode::ask:
            break;
    }
    return askByDialog(settings, question, requesterGone);
}

}  // namespace launchd
