/*
 * Turns the kernel's mount table into folder URLs. The text is read whole, cut into lines, and
 * from each line the mount point field is taken and its escapes decoded. Only a failed read gives
 * no list; odd lines are left out.
 */
#include "Platform/MountedVolumes.hpp"

#include "Platform/FileManager.hpp"

namespace platform::volumes {
namespace {

// Counted from 0, so this is the fifth field of a line.
constexpr std::size_t kMountPointField = 4;

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash, all within the field; otherwise the
        // backslash is kept as it is. "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            // Together with the loop's own step this passes all four characters.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Skips index spaces to find the start, so two adjacent spaces enclose an empty field.
std::optional<std::string_view> fieldOf(std::string_view line, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = line.find(' ', start);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        ++start;
    }
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) {
        // The mount point is never the last field of a well-formed line.
        return std::nullopt;
    }
    return line.substr(start, end - start);
}

}  // namespace

std::vector<std::string> mountPointsOf(std::string_view mountInfo) {
    std::vector<std::string> points;
    std::size_t pos = 0;
    while (pos < mountInfo.size()) {
        std::size_t end = mountInfo.find('\n', pos);
        if (end == std::string_view::npos) {
            // Lets a last line without a newline count; pos then lands past the end and stops the
            // loop.
            end = mountInfo.size();
        }
        if (auto field = fieldOf(mountInfo.substr(pos, end - pos), kMountPointField);
            field && !field->empty()) {
            points.push_back(unescaped(*field));
        }
        pos = end + 1;
    }
    return points;
}

std::optional<std::vector<Url>> mountedVolumeURLs() {
    std::string mountInfo;
    try {
        mountInfo = fs::readFile("/proc/self/mountinfo");
    } catch (const Error&) {
        return std::nullopt;
    }
    std::vector<Url> urls;
    for (const auto& point : mountPointsOf(mountInfo)) {
        urls.push_back(Url::fileURL(point, true));
    }
    return urls;
}

}  // namespace platform::volumes
