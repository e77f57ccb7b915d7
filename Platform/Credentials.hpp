#pragma once

#include <sys/types.h>
#include <optional>
#include <vector>

namespace platform {

// What the kernel checks a process's access to files by: its user, its group and its supplementary
// groups (the effective ones).
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    // Those of the process at the other end of a connected AF_UNIX socket, as the kernel recorded them
    // when the connection was made; nothing when the kernel cannot tell.
    static std::optional<Credentials> ofSocketPeer(int socketFd);

    bool operator==(const Credentials&) const = default;
};

}  // namespace platform
