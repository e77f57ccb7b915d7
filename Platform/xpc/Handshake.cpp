/*
 * Makes the opening token from the kernel's random source, wraps it in a frame and takes it out of
 * a decoded one; comparing tokens is left to the caller.
 */
#include "Platform/xpc/Handshake.hpp"

#include <sys/random.h>
#include <cerrno>

#include "Platform/xpc/ChannelError.hpp"

namespace platform::xpc {
namespace {

constexpr const char* kTokenKey = "token";

}  // namespace

std::string newHandshakeToken() {
    std::string token(kHandshakeTokenSize, '\0');
    std::size_t got = 0;
    while (got < token.size()) {
        ssize_t n = ::getrandom(token.data() + got, token.size() - got, 0);
        // An interrupted call counts as zero bytes below, and a short one as what it gave, so the
        // loop asks again for just the missing rest.
        if (n < 0 && errno != EINTR) {
            throw socketFailure("Making a handshake token", errno);
        }
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return token;
}

std::string encodeHandshake(const std::string& token) {
    return encodeFrame(FrameKind::handshake, 0, Object::dictionary({{kTokenKey, Object::data(token)}}));
}

std::optional<std::string> handshakeToken(const Frame& frame) {
    const Object* token = frame.kind == FrameKind::handshake ? frame.body.find(kTokenKey) : nullptr;
    if (!token || !token->asData() || token->asData()->size() != kHandshakeTokenSize) {
        return std::nullopt;
    }
    return *token->asData();
}

}  // namespace platform::xpc
