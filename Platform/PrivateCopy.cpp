#include "Platform/PrivateCopy.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/FileManager.hpp"

namespace platform::fs {
namespace {

constexpr std::size_t kCopyPiece = 1 << 20;

// Only a regular file is copied: a folder, a pipe, a device or a link opened as itself is not.
void checkSource(const FileDescriptor& fd, const std::string& path) {
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        throw fileError(FileOperation::read, path, fd ? errno : EBADF);
    }
    if (!S_ISREG(info.st_mode)) {
        throw fileError(FileOperation::read, path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
}

// The folder must be one in which nobody but this account (and the superuser) can replace what this
// account made: nobody else may write it, unless it is sticky.
void checkParent(const std::string& folder) {
    struct stat info {};
    // lstat makes a parent that is itself a symbolic link fail the folder test below.
    if (::lstat(folder.c_str(), &info) != 0) {
        throw fileError(FileOperation::createFolder, folder + "/", errno);
    }
    bool owned = info.st_uid == ::geteuid() || info.st_uid == 0;
    // An own folder of mode 0755 passes and one of mode 0775 does not. The usual /tmp, root's with
    // mode 1777, passes because the sticky bit stops others from renaming or deleting entries they
    // do not own.
    bool othersMayReplace = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (!S_ISDIR(info.st_mode) || !owned || othersMayReplace) {
        throw fileError(FileOperation::createFolder, folder + "/", EACCES);
    }
}

constexpr std::size_t kRandomPart = 6;
constexpr int kFolderAttempts = 3;

// The folder's descriptor holding its lock, or none when it cannot be opened or another process holds
// the lock.
FileDescriptor lockFolder(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int rc = -1;
    while (fd && (rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? std::move(fd) : FileDescriptor();
}

// Whether the descriptor still is what the path names: a sweep may have removed the folder meanwhile.
bool stillNamedBy(const FileDescriptor& fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd.get(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

struct LockedFolder {
    std::string path;
    FileDescriptor lock;
};

// A fresh folder, locked. Another process's sweep can take it between its making and its locking; then
// that sweep removes it, and another one is made.
LockedFolder makeLockedFolder(const std::string& parent, const std::string& prefix) {
    for (int attempt = 1;; ++attempt) {
        std::string path =
            (std::filesystem::path(parent) / (prefix + std::string(kRandomPart, 'X'))).string();
        if (!::mkdtemp(path.data())) {
            throw fileError(FileOperation::createFolder, path, errno);
        }
        FileDescriptor lock = lockFolder(path);
        if (lock && stillNamedBy(lock, path)) {
            return {std::move(path), std::move(lock)};
        }
        if (attempt == kFolderAttempts) {
            throw fileError(FileOperation::createFolder, path, EBUSY);
        }
    }
}

void copyBytes(int from, const std::string& sourcePath, int to, const std::string& copyPath) {
    auto piece = std::make_unique_for_overwrite<char[]>(kCopyPiece);
    for (;;) {
        ssize_t n = ::read(from, piece.get(), kCopyPiece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw fileError(FileOperation::read, sourcePath, errno);
        }
        if (n == 0) {
            return;
        }
        // A write may take only part of the piece: of 1000 bytes read, 600 may go first, and the
        // next round sends 400 from offset 600.
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(to, piece.get() + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                throw fileError(FileOperation::write, copyPath, errno);
            }
            done += written;
        }
    }
}

// Called from the destructor, where an exception would end the program, so errors go into a code
// that is dropped.
void removeFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

PrivateCopy PrivateCopy::make(const std::string& sourcePath, const std::string& parentFolder,
                              const std::string& folderPrefix) {
    // Not following a final link, and not waiting for a writer should the path name a pipe.
    FileDescriptor source(
        ::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source) {
        throw fileError(FileOperation::read, sourcePath, errno);
    }
    return make(std::move(source), sourcePath, parentFolder, folderPrefix);
}

PrivateCopy PrivateCopy::make(FileDescriptor source, std::string sourcePath, const std::string& parentFolder,
                              const std::string& folderPrefix) {
    checkSource(source, sourcePath);
    checkParent(parentFolder);
    auto [folder, lock] = makeLockedFolder(parentFolder, folderPrefix);
    // From here on the folder is ours to remove, whatever fails.
    std::string copyPath =
        (std::filesystem::path(folder) / std::filesystem::path(sourcePath).filename()).string();
    PrivateCopy copy(std::move(sourcePath), folder, std::move(lock), std::move(copyPath));
    FileDescriptor target(
        ::open(copy.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!target) {
        throw fileError(FileOperation::write, copy.path_, errno);
    }
    copyBytes(source.get(), copy.sourcePath_, target.get(), copy.path_);
    if (::close(target.release()) != 0) {
        throw fileError(FileOperation::write, copy.path_, errno);
    }
    return copy;
}

void PrivateCopy::removeAbandoned(const std::string& parentFolder, const std::string& folderPrefix) {
    std::vector<std::string> candidates;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parentFolder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() == folderPrefix.size() + kRandomPart && name.starts_with(folderPrefix)) {
            candidates.push_back(it->path().string());
        }
    }
    for (const auto& path : candidates) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        // Held while it is removed, so that nobody takes it up meanwhile.
        FileDescriptor lock = lockFolder(path);
        if (lock && stillNamedBy(lock, path)) {
            removeFolder(path);
        }
    }
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : sourcePath_(std::move(other.sourcePath_)),
      folder_(std::exchange(other.folder_, {})),
      folderLock_(std::move(other.folderLock_)),
      path_(std::move(other.path_)) {}

PrivateCopy::~PrivateCopy() {
    if (!folder_.empty()) {
        removeFolder(folder_);
    }
}

}  // namespace platform::fs
