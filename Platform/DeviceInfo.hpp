#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// What the platform tells about the machine and its operating system. On Linux the system's version
// comes from the os-release file, the machine model from the firmware's product name (or the device
// tree's model), the computer's name from the host name.
namespace platform::device {

struct OperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

// The running system's version numbers: the os-release VERSION_ID split at "." into major, minor and
// patch number; a missing or unreadable part is 0.
OperatingSystemVersion operatingSystemVersion();
// The system's own version text: the os-release PRETTY_NAME followed by the kernel release, as
// "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)".
std::string operatingSystemVersionString();
// The machine model's bytes as the firmware holds them (a trailing line feed or NUL included);
// nothing when the machine names no model.
std::optional<std::string> machineModel();
// The computer's name; nothing when the system gives none.
std::optional<std::string> hostName();

// The parts of the above that read text, open to tests.
// The variables of an os-release file, values unquoted.
std::map<std::string, std::string> parseOSRelease(std::string_view text);
OperatingSystemVersion versionFromID(std::string_view versionId);
std::string versionString(const std::map<std::string, std::string>& osRelease,
                          std::string_view kernelRelease);

}  // namespace platform::device
