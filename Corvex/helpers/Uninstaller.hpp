#pragma once

#include <string>
#include <vector>

// The helper's removal of its own launchd job and executable. Over XPC the serving helper starts its
// executable again as a second process ("uninstall" and its own process id) and exits; that process
// waits for it to go, unloads the job and deletes both files.
namespace Uninstaller {

// The mode word of the command line, and the second process's first argument.
inline constexpr const char* uninstallCommand = "uninstall";

inline constexpr const char* kJobFilePath = "/Library/LaunchDaemons/" TARN_HELPER_LABEL ".plist";
inline constexpr const char* kHelperToolPath = "/Library/PrivilegedHelperTools/" TARN_HELPER_LABEL;
inline constexpr const char* kLaunchctlPath = "/bin/launchctl";

// Starts the second process and ends this one with status 0. Comes back only with the error that kept
// the second process from starting (CodeInfoError, or the platform's launch error); the helper then
// keeps running.
void uninstallFromXPC();
// The command-line words without the program path, "uninstall" first, then optionally the id of a
// process to wait for. Ends the process with status 0 once the helper is removed; comes back only with
// an UninstallError or the file system's error of a failed deletion.
void uninstallFromCommandLine(const std::vector<std::string>& arguments);

}  // namespace Uninstaller
