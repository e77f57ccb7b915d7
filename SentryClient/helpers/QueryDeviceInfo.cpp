#include "SentryClient/helpers/QueryDeviceInfo.hpp"

#include "Platform/Text.hpp"

namespace QueryDeviceInfo {

std::string osVersionText(const platform::device::OperatingSystemVersion& version) {
    // The patch number is written also when it is 0.
    return "macOS " + std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) +
           "." + std::to_string(version.patchVersion);
}

std::string machineModelText(const std::optional<std::string>& modelData) {
    if (!modelData || !platform::text::isValidUTF8(*modelData)) {
        return "";
    }
    // The firmware's text ends in a NUL (device tree) or a line feed (DMI); both are control characters.
    return platform::text::trimmingControlCharacters(*modelData);
}

std::string getOSVersion() {
    return osVersionText(platform::device::operatingSystemVersion());
}

std::string getMachineModel() {
    return machineModelText(platform::device::machineModel());
}

}  // namespace QueryDeviceInfo
