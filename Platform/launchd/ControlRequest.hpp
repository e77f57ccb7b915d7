#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::launchd {

// One request on launchd's control socket: one line, the verb, a space and the job file's absolute path.
struct ControlRequest {
    enum class Verb { load, unload };
    Verb verb;
    std::string path;

    // The line without its line feed; requests longer than this are refused by both ends.
    static constexpr std::size_t kMaximumLine = 4096;

    std::string encode() const;
    // Nothing for a line that is no well-formed request (unknown verb, relative path, control bytes).
    static std::optional<ControlRequest> decode(std::string_view line);
    static std::string_view verbName(Verb verb);

    bool operator==(const ControlRequest&) const = default;
};

// launchd's answer, one line: "ok", or "error" followed by a space and the message.
struct ControlReply {
    bool ok = true;
    std::string message;

    std::string encode() const;
    static std::optional<ControlReply> decode(std::string_view line);

    bool operator==(const ControlReply&) const = default;
};

}  // namespace platform::launchd
