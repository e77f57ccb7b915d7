/*
 * Pins down the wire format from both sides: the bytes encodeFrame writes, what FrameDecoder
 * accepts, and how each refuses bad input. Helpers put frames together by hand, without the
 * encoder, so that damaged ones can be made too. A decoder takes bytes through feed and gives out
 * whole frames through next until none is left; hasPartialFrame then tells whether an unfinished
 * one remains. Failures are ChannelErrors, malformedFrame when decoding and unsendableMessage when
 * encoding.
 */
#include "Platform/xpc/FrameCodec.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/xpc/ChannelError.hpp"

using platform::xpc::ChannelError;
using platform::xpc::encodeFrame;
using platform::xpc::Frame;
using platform::xpc::FrameDecoder;
using platform::xpc::FrameKind;
using platform::xpc::Object;

namespace {

// Writes the lowest byte first, so 258 in 4 bytes becomes 02 01 00 00. The size may be at most 8,
// as a shift by 64 bits or more is undefined.
std::string littleEndian(std::uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return out;
}

// The same 4-byte length stands before frame bodies, keys and strings: "hi" becomes 02 00 00 00 68
// 69.
std::string counted(const std::string& bytes) {
    return littleEndian(bytes.size(), 4) + bytes;
}

// A frame put together by hand: a message whose body is the given object encoding.
std::string messageFrame(const std::string& object, char kind = 1, std::uint64_t slot = 0) {
    // One byte of kind and eight of slot come before the object. The defaults describe a plain
    // message, which has slot 0.
    std::string body = std::string(1, kind) + littleEndian(slot, 8) + object;
    return counted(body);
}

// A one-entry dictionary encoding.
std::string dictionaryWith(const std::string& key, const std::string& value) {
    // The tag 0x08 and an entry count of 1 precede the key. The value must bring its own tag,
    // which lets a test put in a wrong one.
    return "\x08" + littleEndian(1, 4) + counted(key) + value;
}

// Meant for input made of whole frames, since left-over bytes fail the test. An exception from the
// decoder passes through to the caller, which the tests of malformed input rely on.
std::vector<Frame> decodeAll(const std::string& bytes) {
    FrameDecoder decoder;
    decoder.feed(bytes);
    std::vector<Frame> frames;
    while (auto frame = decoder.next()) {
        frames.push_back(std::move(*frame));
    }
    EXPECT_FALSE(decoder.hasPartialFrame());
    return frames;
}

Object roundTrip(const Object& body) {
    auto frames = decodeAll(encodeFrame(FrameKind::message, 0, body));
    EXPECT_EQ(frames.size(), 1u);
    // With no frame decoded, a default Object goes back, so the caller's comparison fails instead
    // of reading past an empty vector.
    return frames.empty() ? Object() : frames[0].body;
}

std::string allBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

}  // namespace

TEST(FrameCodecTest, EveryKindOfObjectComesBackEqual) {
    // The string with a NUL names its length of 3, because a plain literal would end at the NUL.
    // The inner dictionary lists b before a, so equality must hold although keys travel in sorted
    // order.
    const std::vector<std::pair<const char*, Object>> cases = {
        {"null", Object::null()},
        {"true", Object::boolean(true)},
        {"false", Object::boolean(false)},
        {"int64 min", Object::int64(std::numeric_limits<std::int64_t>::min())},
        {"int64 -1", Object::int64(-1)},
        {"uint64 max", Object::uint64(std::numeric_limits<std::uint64_t>::max())},
        {"double", Object::double_(-1234.5e-7)},
        {"infinity", Object::double_(std::numeric_limits<double>::infinity())},
        {"empty string", Object::string("")},
        {"unicode string", Object::string("Gr\u00FC\u00DFe \u2713 \U0001D11E")},
        {"string with NUL", Object::string(std::string("a\0b", 3))},
        {"data of every byte", Object::data(allBytes())},
        {"empty array", Object::array()},
        {"mixed array",
         Object::array({Object::int64(1), Object::string("two"), Object::null(), Object::array()})},
        {"nested dictionary",
         Object::dictionary(
             {{"inner", Object::dictionary({{"b", Object::uint64(2)}, {"a", Object::boolean(true)}})},
              {"", Object::data("")}})},
    };
    for (const auto& [name, value] : cases) {
        // Wrapped in a dictionary because a frame's body has to be one.
        Object body = Object::dictionary({{"value", value}});
        EXPECT_EQ(roundTrip(body), body) << name;
    }
    // Not-a-number never equals itself; its bit pattern must still survive.
    double nan = std::nan("0x5");
    Object decoded = roundTrip(Object::dictionary({{"nan", Object::double_(nan)}}));
    const Object* back = decoded.find("nan");
    ASSERT_TRUE(back && back->asDouble());
    EXPECT_EQ(std::memcmp(back->asDouble(), &nan, sizeof nan), 0);
}

TEST(FrameCodecTest, FrameKindAndSlotTravelWithTheMessage) {
    std::string stream =
        encodeFrame(FrameKind::request, 7, Object::dictionary()) +
        encodeFrame(FrameKind::reply, 7, Object::dictionary({{"ok", Object::boolean(true)}})) +
        encodeFrame(FrameKind::message, 0, Object::dictionary());
    // Fed a byte at a time, the decoder gives the same frames as fed at once.
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (char byte : stream) {
        decoder.feed(std::string_view(&byte, 1));
        // Until the last byte of a frame is in, next gives nothing and the outer loop feeds
        // another byte.
        while (auto frame = decoder.next()) {
            frames.push_back(std::move(*frame));
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, FrameKind::request);
    EXPECT_EQ(frames[0].slot, 7u);
    EXPECT_EQ(frames[1].kind, FrameKind::reply);
    EXPECT_EQ(frames[1].slot, 7u);
    EXPECT_EQ(frames[1].body, Object::dictionary({{"ok", Object::boolean(true)}}));
    EXPECT_EQ(frames[2].kind, FrameKind::message);
}

TEST(FrameCodecTest, TheBytesOnTheWireAreTheDocumentedLayout) {
    // The keys are given as b, a but expected as a, b, since the encoder sorts them. The body
    // takes 9 bytes for kind and slot, 5 for tag and count, 7 for a with its boolean and 12 for b
    // with its string: 33 in all, which the leading length must state.
    Object body = Object::dictionary({{"b", Object::string("hi")}, {"a", Object::boolean(true)}});
    std::string expected = counted("\x02" + littleEndian(9, 8) + "\x08" + littleEndian(2, 4) + counted("a") +
                                   std::string("\x01\x01", 2) + counted("b") + "\x05" + counted("hi"));
    EXPECT_EQ(encodeFrame(FrameKind::request, 9, body), expected);
}

TEST(FrameCodecTest, MalformedFramesAreErrors) {
    const std::string zero(1, '\0');
    const std::string emptyDictionary = "\x08" + littleEndian(0, 4);
    // The message dictionary is level 1 and the value under its key level 2: 63 arrays reach the bound.
    std::string nestedArrays = "\x07" + littleEndian(0, 4);
    // Wraps the empty array, so with a bound of 64 the loop runs 62 times and makes 63 arrays; the
    // dictionary around them is the 64th level.
    for (int level = 0; level < platform::xpc::kMaxNestingDepth - 2; ++level) {
        nestedArrays = "\x07" + littleEndian(1, 4) + nestedArrays;
    }
    // Each zero byte is a complete value, so the elements alone use up the allowance and the array
    // and dictionary around them exceed it.
    std::string tooManyObjects = "\x07" + littleEndian(platform::xpc::kMaxObjectsPerFrame, 4) +
                                 std::string(platform::xpc::kMaxObjectsPerFrame, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The reason is a piece of the expected error text, so a case passes only if it fails for its
    // own cause. Among the UTF-8 cases, C0 AF is a two-byte form of the one-byte slash, ED A0 80
    // would be U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
    const std::vector<Case> cases = {
        {"length past the limit", littleEndian(platform::xpc::kMaxFrameBodySize + 1, 4), "out of bounds"},
        {"length below the smallest body", counted(std::string(5, '\0')), "out of bounds"},
        {"frame kind 0", messageFrame(emptyDictionary, 0), "frame kind"},
        {"frame kind 4", messageFrame(emptyDictionary, 4, 1), "frame kind"},
        {"message with a slot", messageFrame(emptyDictionary, 1, 3), "slot"},
        {"request without a slot", messageFrame(emptyDictionary, 2, 0), "slot"},
        {"body that is not a dictionary", messageFrame("\x07" + littleEndian(0, 4) + zero),
         "not a dictionary"},
        {"unknown tag", messageFrame(dictionaryWith("k", "\x09")), "unknown tag"},
        {"tag 0xff", messageFrame(dictionaryWith("k", "\xff")), "unknown tag"},
        {"boolean byte 2", messageFrame(dictionaryWith("k", "\x01\x02")), "boolean"},
        {"bytes after the message", messageFrame(emptyDictionary + zero), "bytes after"},
        {"count past the end of the frame",
         messageFrame(dictionaryWith("k", "\x07" + littleEndian(0xffffffff, 4))), "runs past"},
        {"string length past the end",
         messageFrame(dictionaryWith("k", "\x05" + littleEndian(1000, 4) + "abc")), "runs past"},
        {"value missing", messageFrame("\x08" + littleEndian(1, 4) + counted("abcdef")), "truncated"},
        {"keys out of order",
         messageFrame("\x08" + littleEndian(2, 4) + counted("b") + zero + counted("a") + zero),
         "out of order"},
        {"repeated key",
         messageFrame("\x08" + littleEndian(2, 4) + counted("a") + zero + counted("a") + zero), "repeated"},
        {"nesting past the bound",
         messageFrame(dictionaryWith("k", "\x07" + littleEndian(1, 4) + nestedArrays)), "nested deeper"},
        {"too many objects", messageFrame(dictionaryWith("k", tooManyObjects)), "more than"},
        {"overlong UTF-8 in a string", messageFrame(dictionaryWith("k", "\x05" + counted("\xC0\xAF"))),
         "UTF-8"},
        {"surrogate in a string", messageFrame(dictionaryWith("k", "\x05" + counted("\xED\xA0\x80"))),
         "UTF-8"},
        {"lone continuation byte in a string", messageFrame(dictionaryWith("k", "\x05" + counted("a\x80"))),
         "UTF-8"},
        {"cut-off sequence in a string", messageFrame(dictionaryWith("k", "\x05" + counted("\xE2\x82"))),
         "UTF-8"},
        {"code point past U+10FFFF", messageFrame(dictionaryWith("k", "\x05" + counted("\xF4\x90\x80\x80"))),
         "UTF-8"},
        {"invalid UTF-8 in a key", messageFrame(dictionaryWith("\xFF", zero)), "UTF-8"},
    };
    for (const auto& [name, bytes, reason] : cases) {
        try {
            decodeAll(bytes);
            ADD_FAILURE() << name << ": decoded";
        } catch (const ChannelError& error) {
            EXPECT_EQ(error.errorCase(), ChannelError::Case::malformedFrame) << name;
            EXPECT_NE(error.localizedDescription().find(reason), std::string::npos)
                << name << ": " << error.localizedDescription();
        }
    }
    // Exactly at the bound is fine.
    EXPECT_EQ(decodeAll(messageFrame(dictionaryWith("k", nestedArrays))).size(), 1u);
}

TEST(FrameCodecTest, ABodyCutShortAnywhereIsAnErrorAndAStreamCutShortIsUnfinished) {
    std::string frame =
        encodeFrame(FrameKind::request, 1,
                    Object::dictionary({{"list", Object::array({Object::string("x"), Object::double_(2)})},
                                        {"n", Object::int64(5)},
                                        {"raw", Object::data("abc")}}));
    std::string body = frame.substr(platform::xpc::kFrameHeaderSize);
    // The shortened body gets a new length that matches it, so the decoder sees a complete frame
    // whose content ends early and must throw.
    for (std::size_t size = 0; size < body.size(); ++size) {
        EXPECT_THROW(decodeAll(counted(body.substr(0, size))), ChannelError) << "body cut at " << size;
    }
    // Here the original length stays, so the decoder has to wait for more and not report an error.
    // The loop starts at 1 because a decoder fed nothing holds no partial frame.
    for (std::size_t size = 1; size < frame.size(); ++size) {
        FrameDecoder decoder;
        decoder.feed(std::string_view(frame).substr(0, size));
        EXPECT_FALSE(decoder.next()) << "stream cut at " << size;
        EXPECT_TRUE(decoder.hasPartialFrame());
    }
}

TEST(FrameCodecTest, MessagesThatCannotBeFramedAreRefusedBeforeSending) {
    std::string deep = "leaf";
    Object nested = Object::string(deep);
    // The string is level 1 and the loop adds arrays up to exactly the bound, so the dictionary
    // put around it below is one level too many.
    for (int level = 1; level < platform::xpc::kMaxNestingDepth; ++level) {
        nested = Object::array({nested});
    }
    // The last three cases go just past their limits. The data alone fills the largest body,
    // leaving no room for kind, slot and key; likewise the array's elements reach the object limit
    // before the array itself is counted.
    const std::vector<std::pair<const char*, Object>> cases = {
        {"not a dictionary", Object::array()},
        {"error object inside", Object::dictionary({{"e", Object::connectionInvalid()}})},
        {"invalid UTF-8 string", Object::dictionary({{"s", Object::string("\xC3")}})},
        {"invalid UTF-8 key", Object::dictionary({{"\xC3", Object::null()}})},
        {"too deep", Object::dictionary({{"a", nested}})},
        {"too large",
         Object::dictionary({{"d", Object::data(std::string(platform::xpc::kMaxFrameBodySize, 'x'))}})},
        {"too many objects",
         Object::dictionary({{"a", Object::array(Object::Array(platform::xpc::kMaxObjectsPerFrame))}})},
    };
    for (const auto& [name, body] : cases) {
        try {
            encodeFrame(FrameKind::message, 0, body);
            ADD_FAILURE() << name << ": encoded";
        } catch (const ChannelError& error) {
            EXPECT_EQ(error.errorCase(), ChannelError::Case::unsendableMessage) << name;
        }
    }
}
