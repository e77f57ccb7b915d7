#pragma once

#include <optional>
#include <string>

#include "Platform/DeviceInfo.hpp"

// The device values of an error report, read anew on every call.
namespace QueryDeviceInfo {

// "macOS " and the running system's major, minor and patch number ("macOS 12.4.0").
std::string getOSVersion();
// The machine's model name; the empty text when the machine names none or its bytes are no UTF-8.
std::string getMachineModel();

// The texts of the two from the platform's values, open to tests.
std::string osVersionText(const platform::device::OperatingSystemVersion& version);
std::string machineModelText(const std::optional<std::string>& modelData);

}  // namespace QueryDeviceInfo
