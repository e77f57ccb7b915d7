#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

// One request line to one of launchd's sockets and its one answer line. launchd answers every request it
// reads with one line and then closes the connection, so a client sends, reads up to the first line feed
// (or until launchd closes) and is done.
//
// Returns the answer without its line feed; an empty text when launchd closed without answering. Throws
// JobError when launchd cannot be reached, the connection breaks while sending, or no answer comes within
// the time-out. An answer longer than maximumAnswer is cut there (and then fails to decode).
std::string exchangeLine(const std::string& socketName, const xpc::RendezvousSetting& where,
                         const std::string& line, std::chrono::seconds timeout, std::size_t maximumAnswer);

}  // namespace platform::launchd
