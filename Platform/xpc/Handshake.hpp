#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Platform/xpc/FrameCodec.hpp"

// The opening of every connection. The server checks the client's process before it reads anything from
// it, then sends a handshake frame with a fresh random token; the client writes nothing before it has the
// token, and answers with a handshake frame holding the same token before anything else. The server takes
// nothing but that answer, written by the client's own process, as the first bytes: whatever a process
// wrote before the check (the program it ran before an exec, say) can never pass for a message, since it
// could not know the token.
//
//   handshake frame = kind 4, slot 0, body {"token": data of kHandshakeTokenSize bytes}
namespace platform::xpc {

inline constexpr std::size_t kHandshakeTokenSize = 32;

// Throws ChannelError (socketFailure) when the system gives no random bytes.
std::string newHandshakeToken();
std::string encodeHandshake(const std::string& token);
// The token of a handshake frame; nothing for any other frame.
std::optional<std::string> handshakeToken(const Frame& frame);

}  // namespace platform::xpc
