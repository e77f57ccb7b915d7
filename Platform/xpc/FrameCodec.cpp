/*
 * Turns a message dictionary into one length-prefixed frame, and received bytes back into frames.
 * On the way out, encodeFrame lets a BodyWriter walk the object tree recursively and then fills in
 * the length; on the way in, FrameDecoder buffers the stream, cuts out a body once it is complete
 * and gives it to a new BodyReader. Writer and reader mirror each other tag by tag and apply the
 * same depth and object limits, so a change to one needs its counterpart in the other.
 */
#include "Platform/xpc/FrameCodec.hpp"

#include <unicode/utf8.h>
#include <cstring>

#include "Platform/xpc/ChannelError.hpp"

namespace platform::xpc {
namespace {

// These numbers go on the wire. They count up from null = 0 to dictionary = 8, so a tag inserted
// in the middle would renumber those after it.
enum Tag : std::uint8_t { null = 0, boolean, int64, uint64, double_, string, data, array, dictionary };

// Smallest encodings: an array item is at least a tag, a dictionary entry a key length and a tag.
constexpr std::size_t kMinItemSize = 1;
constexpr std::size_t kMinEntrySize = 5;
// Kind, slot, dictionary tag and entry count of an empty dictionary: 14 bytes.
constexpr std::size_t kMinBodySize = 1 + 8 + 1 + 4;

// U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence. The length
// rules, not a terminator, so zero bytes inside the text pass.
bool isValidUtf8(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Runs from the last, most significant byte down to the first: 0e 00 00 00 gives 14. The caller
// makes sure that size bytes are there.
std::uint64_t readLittleEndian(const char* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// The object count runs on for the writer's whole life, so each frame needs a writer of its own.
class BodyWriter {
  public:
    std::string out;

    void u8(std::uint8_t value) { out.push_back(static_cast<char>(value)); }
    void littleEndian(std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        }
    }
    void count(std::size_t n) {
        // Checked before the count is cut to four bytes: 4294967296 would otherwise go out as 0.
        if (n > UINT32_MAX) {
            refuse("a string, data or collection is too large");
        }
        littleEndian(n, 4);
    }
    void bytes(const std::string& value) {
        count(value.size());
        out += value;
    }

    void object(const Object& value, int depth) {
        if (depth > kMaxNestingDepth) {
            refuse("the message is nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        }
        // Counts objects at every depth, the message dictionary included but not the keys: the
        // 65536th still passes, the next is refused.
        if (++objects_ > kMaxObjectsPerFrame) {
            refuse("the message holds more than " + std::to_string(kMaxObjectsPerFrame) + " objects");
        }
        switch (value.type()) {
            case Type::null:
                u8(Tag::null);
                break;
            case Type::boolean:
                u8(Tag::boolean);
                u8(*value.asBool() ? 1 : 0);
                break;
            case Type::int64:
                u8(Tag::int64);
                littleEndian(static_cast<std::uint64_t>(*value.asInt64()), 8);
                break;
            case Type::uint64:
                u8(Tag::uint64);
                littleEndian(*value.asUint64(), 8);
                break;
            case Type::double_: {
                std::uint64_t bits;
                // Copies the bit pattern without conversion, so negative zero and NaN payloads are
                // written as they are.
                std::memcpy(&bits, value.asDouble(), sizeof bits);
                u8(Tag::double_);
                littleEndian(bits, 8);
                break;
            }
            case Type::string:
                if (!isValidUtf8(*value.asString())) {
                    refuse("a string is not valid UTF-8");
                }
                u8(Tag::string);
                bytes(*value.asString());
                break;
            case Type::data:
                u8(Tag::data);
                bytes(*value.asData());
                break;
            case Type::array:
                u8(Tag::array);
                count(value.asArray()->size());
                for (const auto& item : *value.asArray()) {
                    object(item, depth + 1);
                }
                break;
            case Type::dictionary:
                u8(Tag::dictionary);
                count(value.asDictionary()->size());
                // Nothing is sorted here: the keys go out in the container's own order, which must
                // be strictly ascending or the reader refuses the frame.
                for (const auto& [key, item] : *value.asDictionary()) {
                    if (!isValidUtf8(key)) {
                        refuse("a dictionary key is not valid UTF-8");
                    }
                    bytes(key);
                    object(item, depth + 1);
                }
                break;
            case Type::error:
                refuse("error objects cannot be sent");
        }
    }

  private:
    [[noreturn]] static void refuse(const std::string& why) {
        throw ChannelError(ChannelError::Case::unsendableMessage, "XPC message cannot be sent: " + why);
    }

    std::size_t objects_ = 0;
};

// Reads one body front to back. position_ never passes the end of body_, which keeps the
// subtractions below from wrapping around. body_ is only a view, so its buffer must stay unchanged
// while the reader works.
class BodyReader {
  public:
    explicit BodyReader(std::string_view body) : body_(body) {}

    Frame frame() {
        Frame frame;
        std::uint8_t kind = u8();
        frame.slot = littleEndian(8);
        if (kind < 1 || kind > 4) {
            fail("unknown frame kind " + std::to_string(kind));
        }
        frame.kind = static_cast<FrameKind>(kind);
        bool slotless = frame.kind == FrameKind::message || frame.kind == FrameKind::handshake;
        // Both sides must agree: a reply with slot 0 gives false != true and fails, as does a
        // message with slot 7.
        if (slotless != (frame.slot == 0)) {
            fail("reply slot does not fit the frame kind");
        }
        // Only looks at the tag without taking it, since object reads it again and counts the
        // dictionary as the first object.
        need(1);
        if (static_cast<std::uint8_t>(body_[position_]) != Tag::dictionary) {
            fail("the message is not a dictionary");
        }
        frame.body = object(1);
        if (position_ != body_.size()) {
            fail("bytes after the message");
        }
        return frame;
    }

  private:
    [[noreturn]] void fail(const std::string& why) const {
        throw ChannelError(ChannelError::Case::malformedFrame,
                           "Malformed XPC frame: " + why + " (at byte " + std::to_string(position_) + ")");
    }
    void need(std::size_t size) const {
        // Compares with what is left instead of adding size to position_, so a huge size cannot
        // overflow.
        if (body_.size() - position_ < size) {
            fail("truncated");
        }
    }
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(body_[position_++]);
    }
    std::uint64_t littleEndian(std::size_t size) {
        need(size);
        std::uint64_t value = readLittleEndian(body_.data() + position_, size);
        position_ += size;
        return value;
    }
    // A count of items that each take at least minSize bytes: it can never promise more than the body holds.
    std::size_t count(std::size_t minSize) {
        std::size_t n = littleEndian(4);
        // Dividing avoids an overflowing product. With 20 bytes left and entries of at least 5, a
        // count of 4 passes and 5 fails before anything is built.
        if (n > (body_.size() - position_) / minSize) {
            fail("count " + std::to_string(n) + " runs past the end of the frame");
        }
        return n;
    }
    std::string text(const char* what) {
        std::size_t size = count(1);
        std::string value(body_.substr(position_, size));
        if (!isValidUtf8(value)) {
            fail(std::string(what) + " is not valid UTF-8");
        }
        position_ += size;
        return value;
    }

    Object object(int depth) {
        // Checked before going deeper, so the peer's nesting cannot drive the recursion past a
        // fixed stack depth.
        if (depth > kMaxNestingDepth) {
            fail("nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        }
        if (++objects_ > kMaxObjectsPerFrame) {
            fail("more than " + std::to_string(kMaxObjectsPerFrame) + " objects");
        }
        std::uint8_t tag = u8();
        switch (tag) {
            case Tag::null:
                return Object::null();
            case Tag::boolean: {
                std::uint8_t value = u8();
                if (value > 1) {
                    fail("boolean byte " + std::to_string(value));
                }
                return Object::boolean(value == 1);
            }
            case Tag::int64:
                return Object::int64(static_cast<std::int64_t>(littleEndian(8)));
            case Tag::uint64:
                return Object::uint64(littleEndian(8));
            case Tag::double_: {
                std::uint64_t bits = littleEndian(8);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return Object::double_(value);
            }
            case Tag::string:
                return Object::string(text("a string"));
            case Tag::data: {
                std::size_t size = count(1);
                std::string bytes(body_.substr(position_, size));
                position_ += size;
                return Object::data(std::move(bytes));
            }
            case Tag::array: {
                std::size_t n = count(kMinItemSize);
                Object::Array items;
                // The array grows as items are really read. Reserving n up front would let a large
                // count of one-byte items claim memory before the object limit stops it.
                for (std::size_t i = 0; i < n; ++i) {
                    items.push_back(object(depth + 1));
                }
                return Object::array(std::move(items));
            }
            case Tag::dictionary:
                return dictionary(depth);
            default:
                fail("unknown tag " + std::to_string(tag));
        }
    }

    Object dictionary(int depth) {
        std::size_t n = count(kMinEntrySize);
        Object::Dictionary entries;
        for (std::size_t i = 0; i < n; ++i) {
            std::string key = text("a dictionary key");
            // Comparing with the last key alone is enough, as the keys before it are already
            // ascending. Keys a, c, b fail at b, and a, a fails at the second a.
            if (!entries.empty() && !(entries.rbegin()->first < key)) {
                fail("dictionary keys out of order or repeated");
            }
            Object value = object(depth + 1);
            entries.emplace_hint(entries.end(), std::move(key), std::move(value));
        }
        return Object::dictionary(std::move(entries));
    }

    std::string_view body_;
    std::size_t position_ = 0;
    std::size_t objects_ = 0;
};

}  // namespace

// The slot is not checked against the kind here, but the receiver does so: callers pass 0 for
// message and handshake, and another number for request and reply.
std::string encodeFrame(FrameKind kind, std::uint64_t slot, const Object& body) {
    if (!body.isDictionary()) {
        throw ChannelError(ChannelError::Case::unsendableMessage,
                           "XPC message cannot be sent: it is not a dictionary");
    }
    BodyWriter writer;
    // Holds the header's place until the body's size is known; the loop at the end overwrites it.
    // An empty dictionary gives a size of 14 and a frame of 18 bytes.
    writer.littleEndian(0, kFrameHeaderSize);
    writer.u8(static_cast<std::uint8_t>(kind));
    writer.littleEndian(slot, 8);
    writer.object(body, 1);
    std::size_t bodySize = writer.out.size() - kFrameHeaderSize;
    if (bodySize > kMaxFrameBodySize) {
        throw ChannelError(
            ChannelError::Case::unsendableMessage,
            "XPC message cannot be sent: it is larger than " + std::to_string(kMaxFrameBodySize) + " bytes");
    }
    for (std::size_t i = 0; i < kFrameHeaderSize; ++i) {
        writer.out[i] = static_cast<char>((bodySize >> (8 * i)) & 0xff);
    }
    // A member is not moved on return by itself; without std::move the whole frame would be
    // copied.
    return std::move(writer.out);
}

// Drops the frames already taken in one go, so that next only has to move start_, however many
// frames one read brought.
void FrameDecoder::feed(std::string_view bytes) {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// start_ moves only past a frame that parsed. An incomplete frame is tried again from its header
// after the next feed, and a malformed one throws again on every call.
std::optional<Frame> FrameDecoder::next() {
    std::size_t available = buffer_.size() - start_;
    if (available < kFrameHeaderSize) {
        return std::nullopt;
    }
    std::size_t length = readLittleEndian(buffer_.data() + start_, kFrameHeaderSize);
    // Checked as soon as the header is in, so an oversized length fails at once instead of making
    // the buffer wait and grow for its body.
    if (length > kMaxFrameBodySize || length < kMinBodySize) {
        throw ChannelError(ChannelError::Case::malformedFrame,
                           "Malformed XPC frame: body length " + std::to_string(length) + " out of bounds");
    }
    if (available - kFrameHeaderSize < length) {
        return std::nullopt;
    }
    // The reader views buffer_ directly, but strings and data are copied out of it, so the frame
    // outlives the next feed.
    Frame frame = BodyReader(std::string_view(buffer_).substr(start_ + kFrameHeaderSize, length)).frame();
    start_ += kFrameHeaderSize + length;
    return frame;
}

}  // namespace platform::xpc
