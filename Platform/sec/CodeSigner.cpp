/*
 * Signs an executable by hashing its code, sealing the hash and names in a code directory, signing
 * that text and writing code plus trailer as a new file. The names are checked before the file is
 * touched. One descriptor of the old file serves the trailer lookup, the hash and the copy, so the
 * bytes copied come from the same file that was hashed. The new file takes over the path only by a
 * final rename, so a failure before that leaves the old one in place.
 */
#include "Platform/sec/CodeSigner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Platform/FileManager.hpp"
#include "Platform/Sha256.hpp"
#include "Platform/sec/CodeDirectory.hpp"
#include "Platform/sec/ExecutableFile.hpp"
#include "Platform/sec/SecError.hpp"
#include "Platform/sec/SignatureTrailer.hpp"

namespace platform::sec {
namespace {

// Closes its descriptor on every way out, exceptions included. Copying is barred because two
// owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A write may take only part of the data: if 3000 of 8000 bytes go out, the next round
        // offers the remaining 5000.
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copyCode(int from, int to, std::uint64_t length) {
    return readChunks(from, 0, length,
                      [to](std::string_view chunk) { return writeAll(to, chunk.data(), chunk.size()); });
}

// Replaces the file with its code followed by the trailer, atomically for readers of the path.
void writeSigned(const std::string& path, int code, std::uint64_t codeLength, const std::string& trailer,
                 mode_t mode) {
    // The temporary file lies in the same folder because rename cannot move a file across file
    // systems.
    std::string temporary = path + ".signing-XXXXXX";
    Descriptor out(mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        throw fs::fileError(fs::FileOperation::write, path, errno);
    }
    // The order matters: mode and contents are complete before the rename makes the file visible
    // at the path. The mask drops the file type, so 0100755 becomes 0755.
    if (!copyCode(code, out.get(), codeLength) || !writeAll(out.get(), trailer.data(), trailer.size()) ||
        fchmod(out.get(), mode & 07777) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        int err = errno;
        unlink(temporary.c_str());
        throw fs::fileError(fs::FileOperation::write, path, err);
    }
}

// The digest of the Info.plist of the bundle whose program lies at path, or nothing for a program outside a
// bundle.
std::optional<std::string> bundleInfoPlistHash(const std::string& path) {
    std::filesystem::path program(path);
    // For /Apps/X.app/Contents/MacOS/X this is /Apps/X.app/Contents. Both folder names must match
    // and Info.plist must be a regular file; otherwise the program counts as standing alone.
    std::filesystem::path contents = program.parent_path().parent_path();
    std::filesystem::path info = contents / "Info.plist";
    std::error_code error;
    if (program.parent_path().filename() != "MacOS" || contents.filename() != "Contents" ||
        !std::filesystem::is_regular_file(info, error)) {
        return std::nullopt;
    }
    return crypto::hexString(crypto::sha256OfFile(info.string()));
}

}  // namespace

void CodeSigner::sign(const std::string& path, const std::string& identifier,
                      const SigningIdentity& identity) {
    if (!CodeDirectory::isValidName(identifier)) {
        throw SecError(status::internalError,
                       "The identifier \u201C" + identifier +
                           "\u201D is not printable ASCII without spaces (1 to 255 characters)");
    }
    auto team = CmsSignature::describeCertificate(identity.certificatePath).subjectValue("OU");
    if (team && !CodeDirectory::isValidName(*team)) {
        throw SecError(status::internalError,
                       "The team \u201C" + *team + "\u201D of the certificate is not valid");
    }
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        throw fs::fileError(fs::FileOperation::read, path, errno);
    }
    auto trailer = SignatureTrailer::read(file.get(), static_cast<std::uint64_t>(info.st_size));
    if (trailer.state == SignatureTrailer::State::damaged) {
        throw SecError(status::internalError, "The signature trailer of " + path + " is damaged");
    }
    // Only the bytes before an existing trailer are hashed, so signing a signed file again gives
    // the same code hash.
    auto hash = CodeDirectory::hashCode(file.get(), trailer.codeLength);
    if (!hash) {
        throw fs::fileError(fs::FileOperation::read, path, EIO);
    }
    // The path is made absolute because the bundle test looks at parent folders, which a bare "X"
    // given from inside MacOS does not show.
    CodeDirectory directory{identifier, team, *hash,
                            bundleInfoPlistHash(std::filesystem::absolute(path).string())};
    std::string signature = CmsSignature::sign(directory.encode(), identity);
    writeSigned(path, file.get(), trailer.codeLength, SignatureTrailer::encode(signature), info.st_mode);
}

}  // namespace platform::sec
