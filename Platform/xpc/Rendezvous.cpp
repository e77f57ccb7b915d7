/*
 * Maps a service name to a Unix socket file in a rendezvous folder, and binds or connects a stream
 * socket there. Both sides get the path from servicePath, which checks the name and the length
 * before a path is copied into a socket address. The listening side also prepares the folder and
 * clears a leftover socket file before it binds. Failures surface as ChannelError or as what
 * socketFailure makes of the errno.
 */
#include "Platform/xpc/Rendezvous.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/xpc/ChannelError.hpp"

namespace platform::xpc {
namespace {

// Copies the path with its terminating null and without a length check, so the path must already
// have passed the limit in servicePath.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

FileDescriptor newSocket() {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw socketFailure("socket", errno);
    }
    return fd;
}

// 0 when connected, otherwise the errno of the attempt.
int connectTo(const FileDescriptor& fd, const std::string& path) {
    sockaddr_un address = addressOf(path);
    // A signal can interrupt connect, so that case tries again. Other errors go back to the
    // caller, because clearStaleSocket expects a failure where connectToService reports one.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// A socket file that no one listens on any more may be replaced; anything else at the path may not.
void clearStaleSocket(const std::string& path) {
    // lstat does not follow a symbolic link, so a link at the path is refused below as not being a
    // socket.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISSOCK(info.st_mode)) {
        throw ChannelError(ChannelError::Case::socketFailure, path + " exists and is not a socket");
    }
    // A socket file outlasts the process that bound it, and its presence would make bind fail.
    // Connecting tells whether it is still served; the probing socket closes at the end of the
    // condition.
    if (connectTo(newSocket(), path) == 0) {
        throw ChannelError(ChannelError::Case::serviceInUse, "Another listener serves " + path);
    }
    ::unlink(path.c_str());
}

}  // namespace

RendezvousSetting RendezvousSetting::current() {
    const char* folder = std::getenv(kRendezvousFolderVariable);
    // A variable that is set but empty counts as unset.
    if (folder && *folder) {
        return {folder, true};
    }
    return {kDefaultRendezvousFolder, false};
}

// The name becomes a single file name: a slash would lead to another folder, "." and ".." name
// folders, and a null byte would cut the path short.
bool isPlainServiceName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string servicePath(const RendezvousSetting& setting, const std::string& serviceName) {
    if (!isPlainServiceName(serviceName)) {
        throw ChannelError(ChannelError::Case::invalidServiceName,
                           "\"" + serviceName + "\" is not a plain Mach service name");
    }
    std::string path = setting.folder + "/" + serviceName;
    // Equality is refused too, since the terminating null needs the last byte: if sun_path has 108
    // bytes, the longest path is 107.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        throw ChannelError(ChannelError::Case::invalidServiceName,
                           "The socket path " + path + " is too long");
    }
    return path;
}

void prepareListenerFolder(const RendezvousSetting& setting) {
    const std::string& folder = setting.folder;
    // An existing folder is fine at this point; what it is and who may write to it is checked
    // below.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        throw socketFailure("Creating " + folder, errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw socketFailure(folder, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        throw ChannelError(ChannelError::Case::socketFailure, folder + " is not a folder");
    }
    if (setting.isTestSetting) {
        return;
    }
    // Whoever can write to the folder could replace the socket files in it. Mode 0755 passes,
    // while 0775 fails on the group's write bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw ChannelError(ChannelError::Case::insecureRendezvous,
                           "The rendezvous folder " + folder + " is writable by others than its owner");
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        throw ChannelError(ChannelError::Case::insecureRendezvous,
                           "The rendezvous folder " + folder + " belongs to another user");
    }
}

FileDescriptor bindServiceSocket(const std::string& serviceName, const RendezvousSetting& setting) {
    std::string path = servicePath(setting, serviceName);
    // The order matters: the folder must exist before bind, and a stale file must be gone by then.
    prepareListenerFolder(setting);
    clearStaleSocket(path);
    FileDescriptor fd = newSocket();
    sockaddr_un address = addressOf(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw socketFailure("Binding " + path, errno);
    }
    // Connecting needs write permission on the socket file, which the umask may have withheld, so
    // chmod grants it to all users before listen admits clients.
    if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        // Saved first, because unlink may overwrite errno.
        int err = errno;
        ::unlink(path.c_str());
        throw socketFailure("Listening on " + path, err);
    }
    return fd;
}

FileDescriptor connectToService(const std::string& serviceName, const RendezvousSetting& setting) {
    std::string path = servicePath(setting, serviceName);
    FileDescriptor fd = newSocket();
    if (int err = connectTo(fd, path)) {
        throw socketFailure("Connecting to " + path, err);
    }
    return fd;
}

}  // namespace platform::xpc
