#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/launchd/ControlRequest.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

// launchd's disk socket, the stand-in of the system's disk arbitration: through it an account detaches a
// mounted volume (hdiutil detach), which only root may unmount. Every account may reach the socket; it
// lies in a folder only root may write, and launchd decides what may be detached: a volume mounted at
// /Volumes/NAME, named by that very path, never through a link.
//
//   request:  "detach" SP PATH LF      (PATH absolute, without control bytes)
//   answer:   "ok" LF   |   "error" SP REASON LF          (as ControlReply)
inline constexpr const char* kDiskFolder = "/var/run/launchd-disk";
inline constexpr const char* kDiskSocketName = "disk";
inline const xpc::RendezvousSetting kDiskRendezvous{kDiskFolder, false};
// The folder every volume is mounted in.
inline constexpr const char* kVolumesFolder = "/Volumes";

inline constexpr std::chrono::seconds kDiskReplyTimeout{30};

struct DetachRequest {
    std::string path;

    static constexpr std::size_t kMaximumLine = 4096;

    std::string encode() const;
    // Nothing for a line that is no well-formed request.
    static std::optional<DetachRequest> decode(std::string_view line);

    bool operator==(const DetachRequest&) const = default;
};

// Asks launchd to detach the volume; its answer. Throws JobError when launchd cannot be reached or gives
// no answer.
ControlReply sendDetachRequest(const DetachRequest& request);

}  // namespace platform::launchd
