/*
 * Walks a tree of XPC objects for the Coding specialisations, checking kinds and keys on the way.
 * Each step down goes through childAt, which pairs the nested object with a path one key longer
 * and passes on the same context. Failures are thrown as DecodingError with the path of the
 * decoder that noticed them, so a message points to the exact place in the tree.
 */
#include "Common/xpc/Decoder.hpp"

#include "Common/xpc/DecodingError.hpp"

namespace transport {
namespace {

using platform::xpc::Type;

std::string kindText(Type type) {
    switch (type) {
        case Type::null:
            return "null";
        case Type::boolean:
            return "a boolean";
        case Type::int64:
            return "a 64-bit signed integer";
        case Type::uint64:
            return "a 64-bit unsigned integer";
        case Type::double_:
            return "a double";
        case Type::string:
            return "a string";
        case Type::data:
            return "data";
        case Type::array:
            return "an array";
        case Type::dictionary:
            return "a dictionary";
        case Type::error:
            return "an error object";
    }
    // Reached only for a type value outside the cases above.
    return "an unknown object";
}

}  // namespace

const Decoder::Object::Dictionary& Decoder::dictionary() const {
    const Object::Dictionary* entries = object_->asDictionary();
    if (!entries) {
        kindMismatch(Type::dictionary);
    }
    return *entries;
}

Decoder Decoder::child(std::string_view key) const {
    std::optional<Decoder> found = childIfPresent(key);
    if (!found) {
        throw DecodingError::keyNotFound(path_, std::string(key));
    }
    return *found;
}

// Empty means that the key is absent; a key holding a null object still gives a decoder. An object
// that is not a dictionary throws rather than counting as absent.
std::optional<Decoder> Decoder::childIfPresent(std::string_view key) const {
    const Object::Dictionary& entries = dictionary();
    auto it = entries.find(std::string(key));
    if (it == entries.end()) {
        return std::nullopt;
    }
    return childAt(it->first, it->second);
}

std::vector<Decoder> Decoder::elements() const {
    const Object::Array* items = object_->asArray();
    if (!items) {
        kindMismatch(Type::array);
    }
    std::vector<Decoder> out;
    out.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        out.push_back(childAt("Index " + std::to_string(i), (*items)[i]));
    }
    return out;
}

// Counts how many case names occur as keys. With the names "a" and "b", a dictionary with keys "b"
// and "x" gives index 1; one with both "a" and "b", or with neither, is refused.
std::pair<std::size_t, Decoder> Decoder::enumCase(std::span<const std::string_view> caseNames) const {
    const Object::Dictionary& entries = dictionary();
    std::optional<std::size_t> found;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < caseNames.size(); ++i) {
        if (entries.count(std::string(caseNames[i]))) {
            found = i;
            ++matches;
        }
    }
    if (matches != 1) {
        throw DecodingError::typeMismatch(path_, "Invalid number of keys found, expected one.");
    }
    Decoder payload = child(caseNames[*found]);
    // Called for its check alone: a payload of another kind throws here, with the case name at the
    // end of the path.
    payload.dictionary();
    return {*found, payload};
}

void Decoder::kindMismatch(Type expected) const {
    throw DecodingError::typeMismatch(
        path_, "Expected " + kindText(expected) + " but found " + kindText(object_->type()) + ".");
}

void Decoder::dataCorrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(path_, std::move(debugDescription));
}

// The path is copied because each decoder owns its own, while the object is only pointed to and
// must stay in the tree.
Decoder Decoder::childAt(std::string key, const Object& object) const {
    CodingPath path = path_;
    path.push_back(std::move(key));
    return Decoder(object, std::move(path), *context_);
}

}  // namespace transport
