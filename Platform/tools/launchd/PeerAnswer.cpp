/*
 * Sends a peer its line in one attempt and ignores whether it arrived.
 */
#include "PeerAnswer.hpp"

#include <sys/socket.h>

namespace launchd {

void answerPeer(const platform::FileDescriptor& socket, std::string_view line) {
    ssize_t sent = ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

}  // namespace launchd
