/*
 * Opens executables together with an identity taken from their file status, and reads open files
 * in chunks. The identity comes from the descriptor after opening, so it describes the file
 * actually held even if the path is replaced meanwhile. Ownership of the descriptor moves with the
 * object, and the last holder closes it.
 */
#include "Platform/sec/ExecutableFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "Platform/sec/SecError.hpp"

namespace platform::sec {
namespace {

ExecutableIdentity identityOfStat(const struct stat& info) {
    return ExecutableIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
        static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// Only a refusal of access is reported as unreadable; every other error counts as no code being
// there.
OSStatus openFailure(int err) {
    return err == EACCES || err == EPERM ? status::signatureNotReadable : status::staticCodeNotFound;
}

}  // namespace

ExecutableFile ExecutableFile::open(const std::string& openPath, std::string recordedPath) {
    int fd = ::open(openPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw SecError(openFailure(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw SecError(status::staticCodeNotFound);
    }
    return ExecutableFile(fd, identityOfStat(info),
                          recordedPath.empty() ? openPath : std::move(recordedPath));
}

bool ExecutableFile::identityAt(const std::string& path, ExecutableIdentity& identity) {
    struct stat info {};
    // Links are followed, so /proc/PID/exe gives the identity of the program and not of the link.
    // On failure errno stays as stat left it, and PinnedProcess::executableIdentity turns it into
    // a status.
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = identityOfStat(info);
    return true;
}

bool ExecutableFile::identityOf(int fd, ExecutableIdentity& identity) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    identity = identityOfStat(info);
    return true;
}

bool readChunks(int fd, std::uint64_t offset, std::uint64_t length,
                const std::function<bool(std::string_view)>& consume) {
    // At most 64 KiB are held at once: 100000 bytes arrive as up to 65536 and then the rest. A
    // length of zero reads nothing and succeeds without calling consume.
    std::vector<char> buffer(std::min<std::uint64_t>(length, 1 << 16));
    for (std::uint64_t done = 0; done < length;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        // Reading by position leaves the descriptor's own offset alone, so several passes over one
        // file do not disturb each other.
        ssize_t n = pread(fd, buffer.data(), want, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || !consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

ExecutableFile::ExecutableFile(ExecutableFile&& other) noexcept
    : fd_(other.fd_), identity_(other.identity_), path_(std::move(other.path_)) {
    // Without this, the destructor of the emptied object would close the descriptor the new one
    // now owns.
    other.fd_ = -1;
}

ExecutableFile& ExecutableFile::operator=(ExecutableFile&& other) noexcept {
    // Moving an object onto itself would otherwise close the descriptor it goes on using.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        identity_ = other.identity_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

ExecutableFile::~ExecutableFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace platform::sec
