#include "Platform/Uuid.hpp"

#include <sys/random.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/Error.hpp"

namespace platform::uuid {

namespace {

// Random bytes fetched from the kernel a batch at a time: every request carries a new UUID, and one
// system call each would be a good part of a request's cost.
class RandomBytes {
  public:
    void take(std::uint8_t* out, std::size_t size) {
        if (used_ + size > pool_.size()) {
            refill();
        }
        std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(used_), size, out);
        // Bytes handed out once are never handed out again.
        std::fill_n(pool_.begin() + static_cast<std::ptrdiff_t>(used_), size, 0);
        used_ += size;
    }

  private:
    void refill() {
        std::size_t got = 0;
        while (got < pool_.size()) {
            ssize_t n = getrandom(pool_.data() + got, pool_.size() - got, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw NSError("NSPOSIXErrorDomain", errno, std::string(std::strerror(errno)));
            }
            got += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

    std::array<std::uint8_t, 1024> pool_{};
    std::size_t used_ = 1024;
};

}  // namespace

std::string newUuidString() {
    std::array<std::uint8_t, 16> bytes{};
    thread_local RandomBytes random;
    random.take(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

bool isUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::uuid
