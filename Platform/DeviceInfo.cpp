/*
 * Reads facts about the machine from small system files and from the uname and gethostname calls.
 * The version functions load the os-release variables afresh on each call and hand them to parsers
 * that take plain text, so the parsing works without the real files. Missing data does not throw
 * here: it becomes zeros, a default name or an empty optional.
 */
#include "Platform/DeviceInfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>

namespace platform::device {
namespace {

std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file that the os-release convention names, with its fallback; no file reads as no variables.
std::map<std::string, std::string> osRelease() {
    // The first file that opens decides, even if it is empty; the second is read only when the
    // first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = readFile(path)) {
            return parseOSRelease(*text);
        }
    }
    return {};
}

// A value as the shell reads it: quotes removed, backslash escapes resolved inside double quotes.
std::string unquoted(std::string_view value) {
    // Text without a matching pair of quotes at its ends is returned as it stands, including a
    // lone quote character.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front()) {
        return std::string(value);
    }
    bool doubleQuoted = value.front() == '"';
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (doubleQuoted && value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        text += value[i];
    }
    return text;
}

// Reads the digits at the start and ignores what follows: "04" gives 4 and "8rc1" gives 8. Empty,
// non-numeric, negative or overflowing text gives 0.
long leadingNumber(std::string_view part) {
    long number = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    (void)end;
    return error == std::errc() && number >= 0 ? number : 0;
}

}  // namespace

std::map<std::string, std::string> parseOSRelease(std::string_view text) {
    std::map<std::string, std::string> variables;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moving past the line before it is examined lets the continue below skip it without
        // looping forever. A last line without a line feed is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // When a name occurs twice, the later line wins.
        variables[std::string(line.substr(0, equals))] = unquoted(line.substr(equals + 1));
    }
    return variables;
}

// "22.04.3" gives 22, 4, 3, while "12" stops after the first part and leaves the others 0.
// Anything after a third dot is ignored.
OperatingSystemVersion versionFromID(std::string_view versionId) {
    long parts[3] = {0, 0, 0};
    for (long& part : parts) {
        std::size_t dot = versionId.find('.');
        part = leadingNumber(versionId.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        versionId.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
}

std::string versionString(const std::map<std::string, std::string>& osRelease,
                          std::string_view kernelRelease) {
    auto name = osRelease.find("PRETTY_NAME");
    // "Linux" is what the os-release convention says a missing name stands for.
    std::string text = name != osRelease.end() && !name->second.empty() ? name->second : "Linux";
    if (!kernelRelease.empty()) {
        text += " (Kernel " + std::string(kernelRelease) + ")";
    }
    return text;
}

OperatingSystemVersion operatingSystemVersion() {
    auto variables = osRelease();
    auto id = variables.find("VERSION_ID");
    return versionFromID(id == variables.end() ? std::string_view() : std::string_view(id->second));
}

std::string operatingSystemVersionString() {
    struct utsname system {};
    // If uname fails, the empty release makes versionString leave out the kernel part.
    std::string release = uname(&system) == 0 ? system.release : "";
    return versionString(osRelease(), release);
}

std::optional<std::string> machineModel() {
    for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
        if (auto model = readFile(path)) {
            return model;
        }
    }
    return std::nullopt;
}

std::optional<std::string> hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name is terminated
    // even if it was cut short.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace platform::device
