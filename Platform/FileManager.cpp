#include "Platform/FileManager.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Platform/FileDescriptor.hpp"

namespace platform::fs {
namespace {

constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";
// The platform's codes of a read that found no such file, and of one that had no permission.
constexpr long kReadNoSuchFile = 260;
constexpr long kReadNoPermission = 257;

std::string quoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

// Falls back to the whole path when it splits into no components, because back() on an empty
// vector is undefined.
std::string nameOf(const std::string& path) {
    auto components = pathComponentsOf(path);
    return components.empty() ? path : components.back();
}

// Gives the last component but one, so components a, b, c yield b. With fewer than two there is no
// folder to name and the root stands in.
std::string parentNameOf(const std::string& path) {
    auto components = pathComponentsOf(path);
    return components.size() >= 2 ? components[components.size() - 2] : std::string("/");
}

// Works on the text alone: "/a/b" gives "/a", "/" gives "/" again, "a" gives an empty string, and
// "/a/b/" gives "/a/b". createDirectory relies on the second and third results to end its
// recursion.
std::string parentOf(const std::string& path) {
    std::filesystem::path p(path);
    return p.parent_path().string();
}

}  // namespace

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir) {
        return result->pw_dir;
    }
    return "/";
}

Url libraryDirectory() {
    return Url::fileURL(homeDirectory(), true).appendingPathComponent("Library");
}

Url cachesDirectory() {
    return libraryDirectory().appendingPathComponent("Caches");
}

Url temporaryDirectory() {
    // A TMPDIR that names no existing folder is passed over in favour of the folder under /tmp.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && isDirectory(tmp)) {
        return Url::fileURL(tmp, true);
    }
    // The effective user id keeps accounts apart: id 1000 gets /tmp/user-1000.
    std::string path = "/tmp/user-" + std::to_string(geteuid());
    // EEXIST is the normal case after the first use. It says nothing about what exists there, so
    // the checks below run in either case.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw fileError(FileOperation::createFolder, path, errno);
    }
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link shows up as a link and fails the folder
    // test instead of being judged by its target. The mask 0077 covers every group and other bit:
    // mode 0700 passes, 0750 does not.
    if (lstat(path.c_str(), &info) != 0) {
        throw fileError(FileOperation::read, path, errno);
    }
    // Someone else's folder (or a link planted there) must never receive our downloads.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0077) != 0) {
        throw fileError(FileOperation::write, path, EACCES);
    }
    return Url::fileURL(path, true);
}

// Any failure of stat reads as absence, so a dangling link, or a path inside a folder that may not
// be searched, also gives false.
bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// O_TRUNC empties a file that already exists; use ensureFileExists where the content must survive.
// The mode 0644 is further narrowed by the process's umask.
bool createFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool ensureFileExists(const std::string& path) {
    // O_CREAT with O_EXCL makes the test and the creation one step in the kernel, so two threads
    // cannot both believe they made the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // EEXIST means something holds the name, whatever its kind: a folder or a dangling link gives
    // true as well.
    return errno == EEXIST;
}

void removeItem(const std::string& path) {
    struct stat info {};
    // lstat keeps a link to a folder from being taken for the folder: the link is unlinked below
    // and its target stays untouched.
    if (lstat(path.c_str(), &info) != 0) {
        throw fileError(FileOperation::remove, path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        // With an error_code, remove_all reports a failed deletion through it instead of throwing
        // filesystem_error, so callers get the same NSError as from the other branches.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec) {
            throw fileError(FileOperation::remove, path, ec.value());
        }
        return;
    }
    if (::unlink(path.c_str()) != 0) {
        throw fileError(FileOperation::remove, path, errno);
    }
}

// Works upwards to the nearest existing folder and creates on the way back. For "/a/b/c" where
// only "/a" exists, the call for "/a" returns at once, then "/a/b" and "/a/b/c" are made. Without
// the flag only the last folder is made, and an existing one is an error.
void createDirectory(const std::string& path, bool withIntermediateDirectories) {
    if (withIntermediateDirectories) {
        if (isDirectory(path)) {
            return;
        }
        std::string parent = parentOf(path);
        // The root is its own parent and a bare relative name has an empty one; either would
        // recurse without end or fail if it were passed on.
        if (!parent.empty() && parent != path) {
            createDirectory(parent, true);
        }
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        // The folder can appear between the test above and mkdir, made by another thread or
        // process, or by the recursion itself when the path ends in a slash. With intermediate
        // folders asked for, that is success.
        if (errno == EEXIST && withIntermediateDirectories && isDirectory(path)) {
            return;
        }
        throw fileError(FileOperation::createFolder, path, errno);
    }
}

void moveItem(const std::string& from, const std::string& to) {
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) {
        throw fileError(FileOperation::move, from, EEXIST, to);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throw fileError(FileOperation::move, from, errno, to);
    }
    // Across volumes the file manager copies and then removes the source. The clean-up of a failed copy
    // is the best it can do: the copy's own error is the one to report.
    std::error_code ec;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove_all(to, ignored);
        throw fileError(FileOperation::move, from, ec.value(), to);
    }
    std::filesystem::remove_all(from, ec);
}

namespace {

// The file's bytes up to its end, or up to limit bytes when it has more.
std::string readUpTo(const FileDescriptor& fd, const std::string& path, std::size_t limit) {
    std::string content;
    char buffer[65536];
    while (content.size() < limit) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - content.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw fileError(FileOperation::read, path, errno);
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

}  // namespace

std::string readFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw fileError(FileOperation::read, path, errno);
    }
    return readUpTo(fd, path, SIZE_MAX);
}

namespace {

// The file below the folder, never through a link that leaves it or a magic link of /proc.
FileDescriptor openBeneath(int folder, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    // The kernel asks for another try when a rename raced the walk.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    if (fd < 0 && errno == ENOSYS) {
        // Without openat2 no link is followed at all, which stays inside the folder as well.
        fd = ::openat(folder, name.c_str(), kFlags | O_NOFOLLOW);
    }
    return FileDescriptor(static_cast<int>(fd));
}

}  // namespace

std::string readFileBeneath(const std::string& folder, const std::string& name, std::size_t maxBytes) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor fd = root ? openBeneath(root.get(), name) : FileDescriptor();
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        throw fileError(FileOperation::read, path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw fileError(FileOperation::read, path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        throw fileError(FileOperation::read, path, EFBIG);
    }
    // A file that grows meanwhile is read up to the size it had.
    return readUpTo(fd, path, static_cast<std::size_t>(info.st_size));
}

namespace {

bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU walks UTF-8 with 32-bit offsets; the texts read here are small resource files.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT moves i past the sequence it decoded, one to four bytes for valid text, so the loop
    // header has no step of its own. It sets c negative for an ill-formed sequence. Empty text
    // passes.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string readTextFile(const std::string& path) {
    std::string text = readFile(path);
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    if (!isUtf8(text)) {
        throw NSError(
            kCocoaDomain, 264,
            {{NSError::kLocalizedDescriptionKey,
              "The file " + quoted(nameOf(path)) +
                  " couldn\u2019t be opened because the text encoding of its contents can\u2019t be "
                  "determined."},
             {"NSFilePath", path}});
    }
    return text;
}

void appendToFile(const std::string& path, std::string_view bytes) {
    // Without O_CREAT a missing file fails with ENOENT, which fileError turns into code 4; call
    // ensureFileExists first. O_APPEND makes the kernel pick the end of the file at each write.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw fileError(FileOperation::write, path, errno);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // One write carries the whole text; a second is needed only after a short write (a full disk).
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is assumed and reported as code
            // 640.
            int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw fileError(FileOperation::write, path, err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

bool isNoSuchFileOrForbidden(const NSError& error) {
    return error.domain() == kCocoaDomain &&
           (error.code() == kReadNoSuchFile || error.code() == kReadNoPermission);
}

NSError fileError(FileOperation operation, const std::string& path, int errnoValue,
                  const std::string& destination) {
    const std::string name = quoted(nameOf(path));
    long code = 0;
    std::string text;
    switch (operation) {
        case FileOperation::read:
            if (errnoValue == ENOENT || errnoValue == ENOTDIR) {
                code = kReadNoSuchFile;
                text = "The file " + name + " couldn\u2019t be opened because there is no such file.";
            } else if (errnoValue == EACCES || errnoValue == EPERM) {
                code = kReadNoPermission;
                text = "The file " + name +
                       " couldn\u2019t be opened because you don\u2019t have permission to view it.";
            } else if (errnoValue == EFBIG) {
                code = 263;
                text = "The file " + name + " couldn\u2019t be opened because it is too large.";
            } else {
                code = 256;
                text = "The file " + name + " couldn\u2019t be opened.";
            }
            break;
        case FileOperation::write:
        case FileOperation::createFolder: {
            // A path that ends in "/" names the folder itself, and no file in it.
            const bool folderItself = path.size() > 1 && path.back() == '/';
            const std::string folder = quoted(folderItself ? nameOf(path) : parentNameOf(path));
            const std::string file = folderItself ? "file" : "file " + name;
            if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS) {
                code = 513;
                text =
                    "You don\u2019t have permission to save the " + file + " in the folder " + folder + ".";
            } else if (errnoValue == EEXIST || errnoValue == ENOTDIR) {
                code = 516;
                text = "The " + file + " couldn\u2019t be saved in the folder " + folder +
                       " because a file with the same name already exists.";
            } else if (errnoValue == ENOSPC || errnoValue == EDQUOT) {
                code = 640;
                text = "The " + file + " couldn\u2019t be saved because there isn\u2019t enough space.";
            } else if (errnoValue == ENOENT) {
                code = 4;
                text = "The folder " + folder + " doesn\u2019t exist.";
            } else {
                code = 512;
                text = "The " + file + " couldn\u2019t be saved in the folder " + folder + ".";
            }
            break;
        }
        case FileOperation::remove:
            if (errnoValue == ENOENT) {
                code = 4;
                text = name + " couldn\u2019t be removed because it doesn\u2019t exist.";
            } else if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS) {
                code = 513;
                text =
                    name + " couldn\u2019t be removed because you don\u2019t have permission to access it.";
            } else {
                code = 512;
                text = name + " couldn\u2019t be removed.";
            }
            break;
        case FileOperation::move: {
            const std::string target = quoted(parentNameOf(destination));
            if (errnoValue == ENOENT || errnoValue == ENOTDIR) {
                code = 4;
                text = name + " couldn\u2019t be moved to " + target +
                       " because either the former doesn\u2019t exist, or the folder containing the latter "
                       "doesn\u2019t exist.";
            } else if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS) {
                code = 513;
                text = name + " couldn\u2019t be moved because you don\u2019t have permission to access " +
                       target + ".";
            } else if (errnoValue == EEXIST) {
                code = 516;
                text = name + " couldn\u2019t be moved to " + target +
                       " because an item with the same name already exists.";
            } else {
                code = 512;
                text = name + " couldn\u2019t be moved to " + target + ".";
            }
            break;
        }
    }
    std::map<std::string, std::string> info{
        {NSError::kLocalizedDescriptionKey, text},
        {"NSFilePath", path},
        {"NSUnderlyingError",
         NSError("NSPOSIXErrorDomain", errnoValue, std::strerror(errnoValue)).description()},
    };
    if (!destination.empty()) {
        info["NSDestinationFilePath"] = destination;
    }
    return NSError(kCocoaDomain, code, std::move(info));
}

}  // namespace platform::fs
