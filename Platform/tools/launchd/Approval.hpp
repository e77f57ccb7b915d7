#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Platform/launchd/BlessRequest.hpp"

namespace launchd {

// How an administrator's approval of a bless is had here, as the machine was set up (the sandbox's
// --approval): always given, always refused, or asked of the person at the display by a dialog. It is
// asked for every bless; nothing is remembered.
struct ApprovalSettings {
    enum class Mode { allow, deny, ask };

    static constexpr const char* kModeVariable = "TARN_BLESS_APPROVAL";
    static constexpr const char* kTimeoutVariable = "TARN_BLESS_APPROVAL_TIMEOUT";
    // The dialog, at its place in the sandbox.
    static constexpr const char* kDialogProgram = "/usr/libexec/tarn-approval";

    Mode mode = Mode::ask;
    // An approval not given within this counts as denied.
    std::chrono::seconds timeout{platform::launchd::kApprovalTimeoutSeconds};
    // What the dialog needs of launchd's environment to reach the display: DISPLAY, its authority file
    // and the session bus (on which the display's accessibility bus is found). Empty without a display.
    std::vector<std::string> displayEnvironment;

    // launchd's settings: the mode and the time-out from the variables above (ask and five minutes when
    // unset), which are taken out of the environment so that no job or command sees them, and the display
    // from DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS. Throws JobError for a value that is neither.
    static ApprovalSettings fromEnvironment();
};

struct ApprovalQuestion {
    std::string account;
    std::string label;
    // The signing identifier of the app that asks.
    std::string app;
};

enum class ApprovalAnswer { allowed, denied, cancelled, notInTime, noDisplay, requesterGone };

// Whether the requester went away within the given time; waits that long at most.
using RequesterGone = std::function<bool(std::chrono::milliseconds)>;

// Gets the answer as the settings say, within their time-out. `ask` starts the dialog as the person
// at the display (the sandbox's root, never the account that asks) with a clean environment and waits for
// its answer (exit status 0 allows, 1 denies, anything else cancels); the dialog is ended when the time
// is up or the requester goes away.
ApprovalAnswer askApproval(const ApprovalSettings& settings, const ApprovalQuestion& question,
                           const RequesterGone& requesterGone);

}  // namespace launchd
