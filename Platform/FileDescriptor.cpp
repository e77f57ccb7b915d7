/*
 * Replacing a held descriptor closes the old one first; a negative number means none is held.
 */
#include "Platform/FileDescriptor.hpp"

#include <unistd.h>

namespace platform {

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace platform
