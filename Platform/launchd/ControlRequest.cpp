/*
 * Text coding for both directions of the control socket: encode writes one line with its line
 * feed, and decode takes a line with or without it and gives nothing for text it does not
 * recognise. Requests are checked for size and control bytes before they are split.
 */
#include "Platform/launchd/ControlRequest.hpp"

#include <algorithm>

namespace platform::launchd {
namespace {

bool hasControlBytes(std::string_view text) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 paths, would be negative where char is
    // signed and count as control bytes.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string_view withoutLineFeed(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

std::string_view ControlRequest::verbName(Verb verb) {
    return verb == Verb::load ? "load" : "unload";
}

std::string ControlRequest::encode() const {
    return std::string(verbName(verb)) + " " + path + "\n";
}

std::optional<ControlRequest> ControlRequest::decode(std::string_view line) {
    line = withoutLineFeed(line);
    if (line.size() > kMaximumLine || hasControlBytes(line)) {
        return std::nullopt;
    }
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view verb = line.substr(0, space);
    // Only the first space separates, so a path may hold spaces: "load /Library/My Jobs/a.plist"
    // gives the path "/Library/My Jobs/a.plist".
    std::string_view path = line.substr(space + 1);
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    for (Verb candidate : {Verb::load, Verb::unload}) {
        if (verb == verbName(candidate)) {
            return ControlRequest{candidate, std::string(path)};
        }
    }
    return std::nullopt;
}

std::string ControlReply::encode() const {
    if (ok) {
        return "ok\n";
    }
    // A message is one line on the wire.
    std::string text = message;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return "error " + text + "\n";
}

std::optional<ControlReply> ControlReply::decode(std::string_view line) {
    line = withoutLineFeed(line);
    if (line == "ok") {
        return ControlReply{};
    }
    constexpr std::string_view kError = "error ";
    // The space belongs to the prefix: a bare "error" decodes to nothing, while "error " gives a
    // failure with an empty message.
    if (line.substr(0, kError.size()) == kError) {
        return ControlReply{false, std::string(line.substr(kError.size()))};
    }
    return std::nullopt;
}

}  // namespace platform::launchd
