/*
 * Carries a stream through one-way states: made without touching the disk, opened once, written,
 * closed. Any failure to open or write puts it in the error state for good, after which writes
 * give -1.
 */
#include "Platform/FileOutputStream.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

std::unique_ptr<FileOutputStream> FileOutputStream::make(const Url& fileURL, bool append) {
    if (!fileURL.isFileURL()) {
        return nullptr;
    }
    return std::unique_ptr<FileOutputStream>(new FileOutputStream(fileURL.path(), append));
}

FileOutputStream::~FileOutputStream() {
    close();
}

// Acts only on a fresh stream, so a closed or failed one cannot be reopened.
void FileOutputStream::open() {
    if (status_ != Status::notOpen) {
        return;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC);
    fd_ = ::open(path_.c_str(), flags, 0644);
    status_ = fd_ >= 0 ? Status::open : Status::error;
}

long FileOutputStream::write(const char* bytes, std::size_t maxLength) {
    if (status_ != Status::open) {
        return -1;
    }
    for (;;) {
        ssize_t n = ::write(fd_, bytes, maxLength);
        if (n >= 0) {
            // May be less than maxLength; sending the rest is up to the caller.
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            status_ = Status::error;
            return -1;
        }
    }
}

void FileOutputStream::close() {
    // Tested apart from the status, since a failed write leaves the descriptor open. An error
    // status survives closing.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (status_ == Status::open || status_ == Status::notOpen) {
        status_ = Status::closed;
    }
}

}  // namespace platform
