#include "Platform/DescriptorPassing.hpp"

#include <sys/socket.h>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t kControlSpace = CMSG_SPACE(kMostPassedDescriptors * sizeof(int));
// Room for the writer's credentials too, on a socket that asks for them.
constexpr std::size_t kReceivedControlSpace = kControlSpace + CMSG_SPACE(sizeof(ucred));

}  // namespace

ssize_t sendWithDescriptors(int socket, std::string_view bytes, std::span<const int> descriptors, int flags) {
    if (descriptors.size() > kMostPassedDescriptors) {
        errno = EINVAL;
        return -1;
    }
    iovec data{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[kControlSpace] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (!descriptors.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, flags);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

ReceivedMessage receiveWithDescriptors(int socket, char* buffer, std::size_t size, int flags) {
    iovec data{buffer, size};
    alignas(cmsghdr) char control[kReceivedControlSpace];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ReceivedMessage received;
    do {
        received.length = ::recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
    } while (received.length < 0 && errno == EINTR);
    if (received.length < 0) {
        return received;
    }
    received.descriptorsCut = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
            header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred writer{};
            std::memcpy(&writer, CMSG_DATA(header), sizeof writer);
            received.writer = writer.pid;
        }
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.descriptors.emplace_back(fd);
        }
    }
    return received;
}

}  // namespace platform
