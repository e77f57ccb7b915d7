/*
 * Turns the socket-activation variables of the process into listening sockets that can each be
 * taken once by service name. The first takeActivationSocket call builds one HandedOverSockets for
 * the whole process, which reads and removes the variables, maps names to descriptor numbers and
 * marks the descriptors close-on-exec. Later calls only look in that map, under its mutex.
 * Variables that do not fit together give an empty map and no error.
 */
#include "Platform/xpc/ActivationSockets.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Platform/Text.hpp"
#include "Platform/xpc/ChannelError.hpp"

namespace platform::xpc {
namespace {

// The whole text must be a number from 0 up: "12" gives 12, while "12a", " 12", "-1" and a value
// too large for long give nothing.
std::optional<long> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < 0) {
        return std::nullopt;
    }
    return value;
}


std::optional<std::string> takeVariable(const char* name) {
    const char* value = std::getenv(name);
    // Copied before unsetenv, since the pointer from getenv need not stay valid after it.
    std::optional<std::string> out = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name);
    return out;
}

bool isListeningUnixStream(int fd) {
    int domain = 0, type = 0, listening = 0;
    socklen_t size = sizeof(int);
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX &&
           ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM &&
           ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 1;
}

// What the process was handed, read once.
class HandedOverSockets {
  public:
    HandedOverSockets() {
        ActivationVariables variables{takeVariable("LISTEN_PID"), takeVariable("LISTEN_FDS"),
                                      takeVariable("LISTEN_FDNAMES")};
        byName_ = parseActivationVariables(variables, ::getpid());
        // Counted apart from the names, so that descriptors are marked close-on-exec even when the
        // name list does not fit and byName_ is empty.
        int count = passedActivationDescriptorCount(variables, ::getpid());
        for (int fd = kFirstActivationDescriptor; fd < kFirstActivationDescriptor + count; ++fd) {
            int flags = ::fcntl(fd, F_GETFD);
            // A number that is not an open descriptor is passed over.
            if (flags >= 0) {
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    }

    FileDescriptor take(const std::string& serviceName) {
        std::lock_guard lock(mutex_);
        auto it = byName_.find(serviceName);
        if (it == byName_.end()) {
            return {};
        }
        FileDescriptor fd(it->second);
        // Erased before the check below, so a descriptor that fails it is not offered again: the
        // next call for the service gets an empty one.
        byName_.erase(it);
        if (!isListeningUnixStream(fd.get())) {
            throw ChannelError(
                ChannelError::Case::socketFailure,
                "The socket handed over for " + serviceName + " is not a listening AF_UNIX stream socket");
        }
        return fd;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, int> byName_;
};

}  // namespace

int passedActivationDescriptorCount(const ActivationVariables& variables, pid_t ownPid) {
    std::optional<long> pid = decimal(variables.listenPid);
    std::optional<long> count = decimal(variables.listenFds);
    // A count of 64 is still accepted; 65 gives 0, as if nothing had been passed.
    if (!pid || *pid != ownPid || !count || *count > kMaxActivationDescriptors) {
        return 0;
    }
    return static_cast<int>(*count);
}

std::map<std::string, int> parseActivationVariables(const ActivationVariables& variables, pid_t ownPid) {
    int count = passedActivationDescriptorCount(variables, ownPid);
    if (count == 0 || !variables.listenFdNames) {
        return {};
    }
    std::vector<std::string> names = text::components(*variables.listenFdNames, ':');
    // One name too few or too many would leave it open which descriptor serves which name, so none
    // is used.
    if (names.size() != static_cast<std::size_t>(count)) {
        return {};
    }
    std::map<std::string, int> byName;
    for (int i = 0; i < count; ++i) {
        // Position decides the number, and the first of two equal names wins: "a:b:a" with a count
        // of 3 gives a = 3 and b = 4, and 5 stays unnamed.
        byName.emplace(names[static_cast<std::size_t>(i)], kFirstActivationDescriptor + i);
    }
    return byName;
}

FileDescriptor takeActivationSocket(const std::string& serviceName) {
    // Read on first use and kept for the life of the process: the variables are gone after that.
    static HandedOverSockets* const sockets = new HandedOverSockets();
    return sockets->take(serviceName);
}

}  // namespace platform::xpc
