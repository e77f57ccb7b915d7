/*
 * Builds one XPC object step by step. The encoder starts with no kind, and the first write fixes
 * it as single, keyed or unkeyed; a later write of another kind throws. Nested values are filled
 * in a child encoder and moved into the parent once complete, and take() finally hands over the
 * result.
 */
#include "Common/xpc/Encoder.hpp"

#include "Common/xpc/EncodingError.hpp"

#include <utility>

namespace transport {

void Encoder::value(Object object) {
    if (kind_ != Kind::none) {
        throw EncodingError(path_, "A value was already encoded here.");
    }
    kind_ = Kind::single;
    single_ = std::move(object);
}

void Encoder::beginDictionary() {
    if (kind_ == Kind::none) {
        kind_ = Kind::keyed;
    } else if (kind_ != Kind::keyed) {
        throw EncodingError(path_, "A keyed value cannot be encoded over a value of another kind.");
    }
}

// The kind is checked before the callback runs. If the callback throws or encodes nothing, no
// entry is stored; a repeated key replaces the earlier value.
void Encoder::nested(std::string_view key, const std::function<void(Encoder&)>& encode,
                     const std::string& what) {
    beginDictionary();
    Encoder child(childPath(std::string(key)));
    encode(child);
    child.requireValue(what);
    keyed_[std::string(key)] = child.take();
}

void Encoder::beginArray() {
    if (kind_ == Kind::none) {
        kind_ = Kind::unkeyed;
    } else if (kind_ != Kind::unkeyed) {
        throw EncodingError(path_, "An unkeyed value cannot be encoded over a value of another kind.");
    }
}

void Encoder::enumCase(std::string_view caseName, const std::function<void(Encoder&)>& payload) {
    nested(
        caseName,
        [&payload](Encoder& encoder) {
            // Makes an empty payload count as a value, so a case without payload passes the check
            // in nested and becomes an empty dictionary, as Decoder::enumCase requires.
            encoder.beginDictionary();
            if (payload) {
                payload(encoder);
            }
        },
        std::string(caseName));
}

Encoder::Object Encoder::take() {
    Kind kind = kind_;
    // Resetting the kind, together with the exchanges below, leaves the encoder empty and ready
    // for another value.
    kind_ = Kind::none;
    switch (kind) {
        case Kind::single:
            return std::exchange(single_, Object());
        case Kind::keyed:
            return Object::dictionary(std::exchange(keyed_, {}));
        case Kind::unkeyed:
            return Object::array(std::exchange(unkeyed_, {}));
        case Kind::none:
            break;
    }
    return Object();
}

CodingPath Encoder::childPath(std::string key) const {
    CodingPath path = path_;
    path.push_back(std::move(key));
    return path;
}

void Encoder::requireValue(const std::string& what) const {
    if (kind_ == Kind::none) {
        throw EncodingError(path_, what + " did not encode any values.");
    }
}

}  // namespace transport
