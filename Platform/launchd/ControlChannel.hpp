#pragma once

#include <chrono>

#include "Platform/launchd/ControlRequest.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

// launchd's control socket, in a folder that only root may enter; launchd also checks each peer's
// account. It meets its peers as the XPC services do theirs, in a folder of its own.
inline constexpr const char* kControlFolder = "/var/run/launchd";
inline constexpr const char* kControlSocketName = "control";
inline const xpc::RendezvousSetting kControlRendezvous{kControlFolder, false};

// How long a client waits for an answer: an unload is answered once the job has stopped, which takes
// at most its exit time-out (60 seconds at most) and the kill after it.
inline constexpr std::chrono::seconds kControlReplyTimeout{90};

// Sends one request to launchd and returns its answer. Throws JobError when launchd cannot be reached
// or gives no answer.
ControlReply sendControlRequest(const ControlRequest& request);

}  // namespace platform::launchd
