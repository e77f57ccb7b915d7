/*
 * Gives a program the group and the set-group-id mode that make the kernel run it hardened, either
 * where it lies or on a fresh copy that then replaces the destination. Both ways look up the group
 * first and end in the same step, which changes the open file and reads back what the kernel kept.
 * Working on descriptors ties the checks and the changes to one file, whatever happens to the
 * path. Failures are thrown as NSError with a POSIX code and a reason.
 */
#include "Platform/sec/HardenedProgram.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Error.hpp"
#include "Platform/FileDescriptor.hpp"

#ifndef TARN_HARDENED_GROUP_DEFAULT
#error "TARN_HARDENED_GROUP_DEFAULT is set by the build (cmake/Signing.cmake)"
#endif

namespace platform::sec {
namespace {

constexpr const char* kPosixDomain = "NSPOSIXErrorDomain";

NSError failure(const std::string& path, int code, const std::string& why) {
    return NSError(kPosixDomain, code, "Cannot make " + path + " run hardened: " + why);
}

NSError systemFailure(const std::string& path, const std::string& step, int code) {
    return failure(path, code, step + ": " + std::strerror(code));
}

std::string whoMayGive(const std::string& group) {
    return "only root and members of the group \"" + group + "\" may give a file that group and keep its " +
           "set-group-id bit (build as root)";
}

gid_t groupId(const std::string& path, const std::string& group) {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    // The call returns its error instead of setting errno. Zero with no entry found means the
    // group does not exist, which is reported as ENOENT. The entry's strings lie in the local
    // buffer, so only the number leaves this function.
    int error = getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found) {
        throw failure(path, error != 0 ? error : ENOENT,
                      "there is no group \"" + group + "\" for signed programs; create it as root with " +
                          "\"groupadd --system " + group + "\" (./run deps does)");
    }
    return found->gr_gid;
}

// Gives the open file the group and the mode, and confirms that the kernel kept both: for a caller that
// may not set the bit, chmod clears it without failing.
void harden(int fd, const std::string& path, gid_t gid, const std::string& group) {
    struct statvfs volume {};
    if (fstatvfs(fd, &volume) != 0) {
        throw systemFailure(path, "reading its file system", errno);
    }
    // Checked up front because on such a volume the mode could be set and read back correctly and
    // still have no effect at exec.
    if ((volume.f_flag & ST_NOSUID) != 0) {
        throw failure(path, EPERM,
                      "its file system is mounted nosuid, where set-group-id has no effect; build or install "
                      "it elsewhere");
    }
    // The group is changed before the mode, since a change of ownership can clear the set-group-id
    // bit. The uid of -1 leaves the owner as it is.
    if (fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
        int code = errno;
        throw failure(path, code, code == EPERM ? whoMayGive(group) : std::string(std::strerror(code)));
    }
    if (fchmod(fd, kHardenedMode) != 0) {
        throw systemFailure(path, "setting its mode", errno);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw systemFailure(path, "reading its mode", errno);
    }
    // A successful fchmod is no proof: if the kernel dropped the bit, the mode reads 0755 instead
    // of 02755 and the file is refused here.
    if (info.st_gid != gid || (info.st_mode & 07777) != kHardenedMode) {
        throw failure(path, EPERM, whoMayGive(group));
    }
}

// Opens a file and insists that it is a regular one, testing the descriptor and not the path. The
// returned object owns the descriptor, which is closed as well when the test throws.
FileDescriptor openRegular(const std::string& path, int flags) {
    FileDescriptor fd(open(path.c_str(), flags | O_CLOEXEC));
    if (!fd) {
        throw systemFailure(path, "opening it", errno);
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw failure(path, EINVAL, "it is not a regular file");
    }
    return fd;
}

void copyAll(int from, int to, const std::string& destination) {
    std::vector<char> buffer(1 << 20);
    for (off_t offset = 0;;) {
        // Reads by position from zero, so the source's current offset neither matters nor changes.
        ssize_t length = pread(from, buffer.data(), buffer.size(), offset);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            throw systemFailure(destination, "reading the program", errno);
        }
        if (length == 0) {
            return;
        }
        offset += length;
        for (ssize_t written = 0; written < length;) {
            ssize_t now = write(to, buffer.data() + written, static_cast<std::size_t>(length - written));
            if (now < 0 && errno != EINTR) {
                throw systemFailure(destination, "writing the copy", errno);
            }
            // An interrupted write returns -1 and counts as nothing written, so the same bytes are
            // offered again.
            written += now > 0 ? now : 0;
        }
    }
}

}  // namespace

std::string hardenedGroup() {
    return TARN_HARDENED_GROUP_DEFAULT;
}

void makeHardened(const std::string& path, const std::string& group) {
    gid_t gid = groupId(path, group);
    // A link at the path makes the open fail, so the file it points to is not changed by mistake.
    // Reading rights are enough here, as changing group and mode depends on ownership and not on
    // how the file was opened.
    FileDescriptor fd = openRegular(path, O_RDONLY | O_NOFOLLOW);
    harden(fd.get(), path, gid, group);
}

void installHardened(const std::string& source, const std::string& destination, const std::string& group) {
    // Links are followed for the source, unlike in makeHardened, because it is only read. The
    // descriptor stays open until the copy is done.
    FileDescriptor in = openRegular(source, O_RDONLY);
    installHardened(in.get(), destination, group);
}

void installHardened(int source, const std::string& destination, const std::string& group) {
    // Looked up before the temporary file exists, so a missing group leaves nothing to clean up.
    gid_t gid = groupId(destination, group);
    struct stat info {};
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw failure(destination, EINVAL, "the program to install is not a regular file");
    }
    // Made beside the destination and renamed over it once hardened, so that the path never names a
    // program that is only half copied or not yet hardened.
    std::string temporary = destination + ".XXXXXX";
    FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) {
        throw systemFailure(destination, "creating the copy", errno);
    }
    try {
        copyAll(source, out.get(), destination);
        harden(out.get(), destination, gid, group);
        // Replaces an existing destination in one step; processes still running the old program
        // keep its file.
        if (rename(temporary.c_str(), destination.c_str()) != 0) {
            throw systemFailure(destination, "putting the copy in place", errno);
        }
    } catch (...) {
        // Removes the unfinished copy after a failure in copying, hardening or renaming, then
        // passes the same error on. The destination is still as it was, because the rename is the
        // last step that can fail.
        unlink(temporary.c_str());
        throw;
    }
}

}  // namespace platform::sec
