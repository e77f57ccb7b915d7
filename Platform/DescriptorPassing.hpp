#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/FileDescriptor.hpp"

namespace platform {

// Descriptors handed over an AF_UNIX socket with the bytes they travel with (SCM_RIGHTS).

inline constexpr std::size_t kMostPassedDescriptors = 4;

// Sends the bytes in one message with the descriptors attached (at most kMostPassedDescriptors; none when
// empty). What sendmsg(2) returns. Allocates nothing, so a child of fork may use it.
ssize_t sendWithDescriptors(int socket, std::string_view bytes, std::span<const int> descriptors,
                            int flags = MSG_NOSIGNAL);

struct ReceivedMessage {
    // What recvmsg(2) returns.
    ssize_t length = -1;
    // Every descriptor that came, owned (close-on-exec).
    std::vector<FileDescriptor> descriptors;
    // More descriptors came than there was room for: the kernel closed the rest.
    bool descriptorsCut = false;
    // The process id of the writer of the bytes, when the socket asks the kernel to name writers
    // (SO_PASSCRED); 0 otherwise.
    pid_t writer = 0;
};

// Receives up to size bytes into buffer with up to kMostPassedDescriptors descriptors, and the writer of
// the bytes where the kernel names it.
ReceivedMessage receiveWithDescriptors(int socket, char* buffer, std::size_t size, int flags = 0);

}  // namespace platform
