#pragma once

#include <sys/types.h>
#include <string>

namespace platform::launchd {

// Sole owner of one AF_UNIX stream socket, closed when the object goes away. Descriptors are opened
// close-on-exec: a child gets only those handed to it on purpose.
class UnixSocket {
  public:
    UnixSocket() = default;
    explicit UnixSocket(int fd) : fd_(fd) {}
    ~UnixSocket() { reset(); }
    UnixSocket(UnixSocket&& other) noexcept : fd_(other.release()) {}
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    // Connects to the socket at the path; throws std::system_error with the system's reason.
    static UnixSocket connectTo(const std::string& path);
    // Listens at the path with the given file mode. A socket file left there by a listener that has
    // gone is replaced; a live listener or any other file is a JobError.
    static UnixSocket listenAt(const std::string& path, mode_t mode);

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

}  // namespace platform::launchd
