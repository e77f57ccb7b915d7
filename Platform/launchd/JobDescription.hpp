#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Platform/PropertyList.hpp"

namespace platform::launchd {

// The system domain's folders, as on macOS.
inline constexpr const char* kLaunchDaemonsFolder = "/Library/LaunchDaemons";
inline constexpr const char* kPrivilegedHelperToolsFolder = "/Library/PrivilegedHelperTools";

// How long a job may take to end after the termination signal before it is killed, unless its job file
// says otherwise with "ExitTimeOut".
inline constexpr std::chrono::seconds kDefaultExitTimeOut{5};

// What launchd needs of one job file: the job's label, the program it starts with its argument list
// (entry 0 first), the Mach services whose connections start it, its exit grace period, and whether what
// its process group still holds when the job's own process ends is left running ("AbandonProcessGroup").
struct JobDescription {
    std::string label;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> machServices;
    std::chrono::seconds exitTimeOut = kDefaultExitTimeOut;
    bool abandonProcessGroup = false;

    // The program is "Program", else the first of "ProgramArguments", else the blessed helper tool
    // named by the label in the privileged helper tools folder (a blessed job file names neither).
    // Throws JobError for a list that is no usable job.
    static JobDescription fromPropertyList(const PropertyList& list);
    // Reads a job file; a file that cannot be read or parsed is a JobError naming the cause.
    static JobDescription read(const std::string& path);
    // Only the label, for requests that name a loaded job by its file.
    static std::string readLabel(const std::string& path);
};

}  // namespace platform::launchd
