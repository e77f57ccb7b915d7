#pragma once

#include <string_view>

#include "Platform/FileDescriptor.hpp"

namespace launchd {

// Answers a peer of one of launchd's sockets with its one line, without waiting: a short line fits the
// socket's buffer, and a peer that has gone or does not take it misses it.
void answerPeer(const platform::FileDescriptor& socket, std::string_view line);

}  // namespace launchd
