// Frames come from any process that can reach a service's socket: decoding them must never crash or
// throw anything but ChannelError, and every frame that decodes must encode back to exactly the bytes it
// came from, since the format has one encoding per message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/FrameCodec.hpp"

using platform::xpc::FrameDecoder;

namespace {

// Takes every whole frame the decoder holds; false once the stream is malformed.
bool drain(FrameDecoder& decoder, std::string_view stream, std::size_t& consumed) {
    try {
        while (auto frame = decoder.next()) {
            std::string again = platform::xpc::encodeFrame(frame->kind, frame->slot, frame->body);
            if (stream.substr(consumed, again.size()) != again) {
                std::abort();
            }
            consumed += again.size();
        }
    } catch (const platform::xpc::ChannelError&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    // Two reads, split where the first byte says, so that frames also straddle reads.
    std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    FrameDecoder decoder;
    std::size_t consumed = 0;
    decoder.feed(stream.substr(0, split));
    if (drain(decoder, stream, consumed)) {
        decoder.feed(stream.substr(split));
        drain(decoder, stream, consumed);
    }
    return 0;
}
