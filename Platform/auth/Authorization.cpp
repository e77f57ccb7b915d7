#include "Platform/auth/Authorization.hpp"

#include <sys/random.h>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "Platform/Sha256.hpp"

namespace platform::auth {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool fillRandom(std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

AuthorizationCreation createAuthorization() {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    if (!fillRandom(bytes.data(), bytes.size())) {
        return {status::internal, nullptr};
    }
    return {status::success, std::make_shared<const Authorization>(crypto::hexString(bytes))};
}

}  // namespace platform::auth
