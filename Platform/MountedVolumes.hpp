#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Url.hpp"

namespace platform::volumes {

// The mounted volumes' folder URLs in the order the system lists them (/proc/self/mountinfo), or
// nothing when the list cannot be had.
std::optional<std::vector<Url>> mountedVolumeURLs();

// Where a caller takes the volume list from: the system's by default, a list of its own in tests.
using Source = std::function<std::optional<std::vector<Url>>()>;

// The mount points named in mountinfo text, in order, with the kernel's octal escapes ("\040" for a
// space, "\134" for a backslash) decoded. Lines too short to name a mount point are skipped.
std::vector<std::string> mountPointsOf(std::string_view mountInfo);

}  // namespace platform::volumes
