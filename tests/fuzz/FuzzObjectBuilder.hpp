#pragma once

#include "Platform/xpc/Object.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn::fuzz {

// Builds one XPC object tree from fuzz bytes, deterministically and within fixed bounds, so the message
// readers are fuzzed without the frame codec in between. Each node starts with a tag byte whose value
// modulo 10 picks the kind: 0 null, 1 boolean, 2 int64, 3 uint64, 4 double (8 little-endian bytes for the
// numbers), 5 string, 6 data, 7 array, 8 dictionary (a count byte modulo 8, then the items or key/value
// pairs), 9 error object. A text is a length byte: from 0xC0 up it names a word of kVocabulary (so the
// fuzzer reaches the keys the readers look for), below it is that many raw bytes modulo 48. Bytes that
// run out read as zero; containers deeper than kMaxDepth become null.
class FuzzObjectBuilder {
  public:
    using Object = platform::xpc::Object;

    // Keep in step with tests/fuzz/make_xpc_seeds.py, which writes the seed corpora.
    static constexpr std::array<std::string_view, 40> kVocabulary = {
        "__route",
        "__request_id",
        "__payload",
        "__client_bookmark",
        "__error",
        "namespace",
        "apiUser",
        "packageInternal",
        "pathComponents",
        "messageType",
        "replyType",
        "sequentialReplyType",
        "expectsReply",
        "installPKG",
        "setChecksum",
        "String",
        "Bool",
        "handlerError",
        "_0",
        "_1",
        "localizedDescription",
        "typeName",
        "underlyingError",
        "XPCActionError",
        "InvalidChecksum",
        "InstallPKGError",
        "MissingChecksum",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "instance",
        "description",
        "routeName",
        "routeMismatch",
        "decodingError",
        "noop",
        "connectionInvalid",
        "FileNotFoundError",
        "MissingLocation",
        "uninstall",
        "internalFailure",
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
    };
    static constexpr int kMaxDepth = 8;

    FuzzObjectBuilder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Object build() { return node(0); }

  private:
    Object node(int depth) {
        std::uint8_t tag = byte();
        switch (tag % 10) {
            case 1:
                return Object::boolean(byte() & 1);
            case 2:
                return Object::int64(static_cast<std::int64_t>(word()));
            case 3:
                return Object::uint64(word());
            case 4: {
                std::uint64_t bits = word();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return Object::double_(value);
            }
            case 5:
                return Object::string(text());
            case 6:
                return Object::data(text());
            case 7:
                return depth < kMaxDepth ? array(depth) : Object();
            case 8:
                return depth < kMaxDepth ? dictionary(depth) : Object();
            case 9:
                return Object::error(static_cast<platform::xpc::ErrorKind>(byte() % 3));
            default:
                return Object();
        }
    }

    Object array(int depth) {
        Object::Array items;
        for (int count = byte() % 8; count > 0; --count) {
            items.push_back(node(depth + 1));
        }
        return Object::array(std::move(items));
    }

    Object dictionary(int depth) {
        Object::Dictionary entries;
        for (int count = byte() % 8; count > 0; --count) {
            std::string key = text();
            entries[key] = node(depth + 1);
        }
        return Object::dictionary(std::move(entries));
    }

    std::string text() {
        std::uint8_t length = byte();
        if (length >= 0xC0) {
            return std::string(kVocabulary[(length - 0xC0) % kVocabulary.size()]);
        }
        std::string out;
        for (int i = length % 48; i > 0; --i) {
            out.push_back(static_cast<char>(byte()));
        }
        return out;
    }

    std::uint64_t word() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
        }
        return value;
    }

    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace tarn::fuzz
