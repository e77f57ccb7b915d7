#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/xpc/Object.hpp"

// The wire form of XPC messages between processes, over AF_UNIX stream sockets:
//
//   frame  = length:u32 body          length counts the body's bytes, 14 to 16 MiB
//   body   = kind:u8 slot:u64 object  the object is a dictionary and ends exactly at the body's end
//   kind   = 1 message (slot 0) | 2 request awaiting a reply (slot > 0) | 3 reply (its request's slot)
//            | 4 handshake (slot 0): the opening of a connection (see Handshake.hpp)
//   object = tag:u8, then by tag:
//     0 null
//     1 boolean     u8, 0 or 1
//     2 int64       8 bytes, two's complement
//     3 uint64      8 bytes
//     4 double      8 bytes, the IEEE 754 bit pattern
//     5 string      n:u32, n bytes of UTF-8
//     6 data        n:u32, n bytes
//     7 array       n:u32, n objects
//     8 dictionary  n:u32, n entries of key (n:u32, n bytes of UTF-8) and object; keys strictly ascending
//
// Integers are little-endian. Every message has exactly one encoding and the decoder accepts nothing
// else, so a peer cannot smuggle in duplicate keys or odd booleans. Error objects are made by each end for
// itself and never travel. Besides the frame size, nesting depth and the number of objects in a frame
// are bounded, so that a small frame can never make the receiver allocate much more than its own size.
namespace platform::xpc {

enum class FrameKind : std::uint8_t { message = 1, request = 2, reply = 3, handshake = 4 };

struct Frame {
    FrameKind kind = FrameKind::message;
    std::uint64_t slot = 0;
    Object body;
};

inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMaxFrameBodySize = 16 * 1024 * 1024;
// The message dictionary itself is at depth 1.
inline constexpr int kMaxNestingDepth = 64;
inline constexpr std::size_t kMaxObjectsPerFrame = 1 << 16;

// The whole frame, header included. Throws ChannelError (unsendableMessage) for a body that is not a
// dictionary, an error object or a string that is not UTF-8 inside it, or a message past the limits above.
std::string encodeFrame(FrameKind kind, std::uint64_t slot, const Object& body);

// Splits a byte stream into frames.
class FrameDecoder {
  public:
    void feed(std::string_view bytes);
    // The next whole frame, or nothing until more bytes arrive. Throws ChannelError (malformedFrame) for
    // anything but a valid frame; the stream is then out of step and must be closed.
    std::optional<Frame> next();
    // Bytes of an unfinished frame are buffered: at the end of the stream, the frame was cut short.
    bool hasPartialFrame() const { return buffer_.size() > start_; }

  private:
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace platform::xpc
