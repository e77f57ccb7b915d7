#pragma once

#include "Common/xpc/Coding.hpp"
#include "Platform/xpc/Object.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace transport {

struct DeclaredErrorType;

// What a decoding needs beyond the object itself: the error types into which a handler failure may be
// rebuilt (those the request's route declares).
struct DecodingContext {
    std::span<const DeclaredErrorType> errorTypes;
};

// A read-only view of one XPC object inside a tree being decoded, with its coding path. The tree and the
// context must outlive every decoder that views them.
class Decoder {
  public:
    using Object = platform::xpc::Object;

    Decoder(const Object& object, CodingPath path, const DecodingContext& context)
        : object_(&object), path_(std::move(path)), context_(&context) {}

    const Object& object() const { return *object_; }
    const CodingPath& codingPath() const { return path_; }
    const DecodingContext& context() const { return *context_; }

    template <Decodable U>
    U decode() const {
        return Coding<U>::decode(*this);
    }

    // The object as a dictionary, or a type mismatch.
    const Object::Dictionary& dictionary() const;
    // The value under a key of this dictionary; a missing key is "Key not found: " and the key.
    Decoder child(std::string_view key) const;
    std::optional<Decoder> childIfPresent(std::string_view key) const;
    template <Decodable U>
    U field(std::string_view key) const {
        return child(key).decode<U>();
    }

    // The items of this array, or a type mismatch.
    std::vector<Decoder> elements() const;

    // An enumeration: exactly one of the dictionary's keys must be one of the case names (other keys are
    // ignored), and its value must be a dictionary. Gives the index of that case name and a decoder of
    // its payload dictionary.
    std::pair<std::size_t, Decoder> enumCase(std::span<const std::string_view> caseNames) const;

    // Fails with a type mismatch: the object is not of the expected kind.
    [[noreturn]] void kindMismatch(platform::xpc::Type expected) const;
    [[noreturn]] void dataCorrupted(std::string debugDescription) const;

  private:
    Decoder childAt(std::string key, const Object& object) const;

    const Object* object_;
    CodingPath path_;
    const DecodingContext* context_;
};

}  // namespace transport
