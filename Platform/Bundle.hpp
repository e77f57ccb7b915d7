#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Url.hpp"

// The main bundle: the ".app" folder that holds the running program, laid out as on macOS
// (Contents/MacOS/program, Contents/Info.plist, Contents/Resources/...).
namespace platform::bundle {

// The bundle folder, or nothing when the program is not inside a bundle.
std::optional<Url> mainBundleURL();
// Where the main bundle is, as the platform gives it to every program: the bundle folder, or for a
// program outside a bundle the folder that holds its executable.
Url mainBundleLocation();
std::optional<Url> infoPlistURL();
// Contents/Resources/NAME.TYPE (NAME alone for an empty type), or nothing when there is no such
// resource or no bundle.
std::optional<Url> urlForResource(std::string_view name, std::string_view type);

// The nearest folder above the executable whose name ends in ".app".
std::optional<std::string> bundleFolderOf(std::string_view executablePath);

}  // namespace platform::bundle
