/*
 * Computes SHA-256 digests of files and of bytes in memory, and spells bytes as hexadecimal text.
 * Both digest functions construct a Hasher, feed it with update and call finish once. For a file,
 * a loop passes on one piece at a time while a FileDescriptor closes the file on every way out,
 * errors included.
 */
#include "Platform/Sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

#include "Platform/FileManager.hpp"

namespace platform::crypto {
namespace {

// One running SHA-256 computation.
class Hasher {
  public:
    Hasher() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            // The platform's "function or operation not implemented" status.
            throw NSError("NSOSStatusErrorDomain", -4, std::string("SHA-256 is unavailable"));
        }
    }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    // Ends the computation: OpenSSL takes no further update on a context after the final call
    // unless it is initialised again.
    Sha256Digest finish() {
        Sha256Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
        return digest;
    }

  private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

Sha256Digest sha256OfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw fs::fileError(fs::FileOperation::read, path, errno);
    }
    FileDescriptor file(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Hasher hasher;
    auto piece = std::make_unique_for_overwrite<unsigned char[]>(kSha256ReadPiece);
    for (;;) {
        ssize_t n = ::read(fd, piece.get(), kSha256ReadPiece);
        // A signal interrupted the read before any data was taken, so trying again loses no bytes.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw fs::fileError(fs::FileOperation::read, path, errno);
        }
        if (n == 0) {
            return hasher.finish();
        }
        // A read may return fewer bytes than asked for, so only the first n are hashed; the rest
        // of the buffer is uninitialised or left from an earlier piece.
        hasher.update(piece.get(), static_cast<std::size_t>(n));
    }
}

Sha256Digest sha256(std::string_view bytes) {
    Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first: 0xA3 gives index 10, "a", and then index 3, "3".
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

}  // namespace platform::crypto
