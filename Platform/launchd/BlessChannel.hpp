#pragma once

#include <chrono>

#include "Platform/launchd/BlessRequest.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

// launchd's bless socket: the one socket of launchd that every account may reach, beside the root-only
// control socket. It lies in a folder that only root may write (0755), so no account can put a socket of
// its own in launchd's place; the socket itself is open to all (0666), and launchd checks who connects.
// The environment variable TARN_LAUNCHD_BLESS_DIR points clients and a test's server at a folder of the
// test's own, used as it is.
inline constexpr const char* kBlessFolder = "/var/run/launchd-bless";
inline constexpr const char* kBlessSocketName = "bless";
inline constexpr const char* kBlessFolderVariable = "TARN_LAUNCHD_BLESS_DIR";

xpc::RendezvousSetting blessRendezvous();

// How long a client waits for its answer: the approval may take up to kApprovalTimeoutSeconds, and the
// copy and the load come after it; requests that wait in launchd's queue are bounded by launchd.
inline constexpr std::chrono::seconds kBlessReplyTimeout{10 * 60};

// Sends one bless request from this process and waits for launchd's answer. Throws JobError when
// launchd cannot be reached, gives no answer in time or closes without one, or answers with a line that
// is no answer.
BlessReply sendBlessRequest(const BlessRequest& request);

}  // namespace platform::launchd
