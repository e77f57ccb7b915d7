/*
 * Converts C++ values to XPC objects and back through one Coding specialisation per kind of type.
 * Encoding lets the value write itself into a new Encoder and then takes the finished object;
 * decoding wraps the object in a Decoder and asks it for the wanted type. Optionals, vectors and
 * records pass their parts on to the codings of those parts, so nested types need no code of their
 * own. A decoding that meets the wrong kind or an unusable value ends in the decoder's
 * kindMismatch or dataCorrupted.
 */
#pragma once

#include "Common/xpc/Coding.hpp"
#include "Common/xpc/Decoder.hpp"
#include "Common/xpc/DecodingError.hpp"
#include "Common/xpc/Encoder.hpp"
#include "Common/xpc/EncodingError.hpp"
#include "Common/xpc/Uuid.hpp"
#include "Platform/xpc/Object.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace transport {

using Bytes = platform::xpc::Object::Data;

// Turns values into XPC objects and back. Decoding is strict about kinds: a text needs a string, a
// number the integer kind of its signedness, bytes a data object; keys a type does not know are ignored.
class ValueCoder {
  public:
    using Object = platform::xpc::Object;

    template <Encodable T>
    static Object encode(const T& value) {
        // The encoder serves this one value, and take() comes last because it hands over what has
        // been written by then.
        Encoder encoder;
        Encoder::encodeChecked(value, encoder);
        return encoder.take();
    }

    template <Decodable T>
    static T decode(const Object& object, const DecodingContext& context = {}) {
        return Decoder(object, {}, context).decode<T>();
    }
};

template <>
struct Coding<std::string> {
    static std::string typeName() { return "String"; }
    static void encode(const std::string& value, Encoder& encoder) {
        encoder.value(platform::xpc::Object::string(value));
    }
    static std::string decode(const Decoder& decoder) {
        // The pointer is null when the object is of another kind, so a number is refused here and
        // not turned into text.
        if (const std::string* text = decoder.object().asString()) {
            return *text;
        }
        // This call must not return: no value follows it. The other codings rely on the same rule.
        decoder.kindMismatch(platform::xpc::Type::string);
    }
};

template <>
struct Coding<bool> {
    static std::string typeName() { return "Bool"; }
    static void encode(bool value, Encoder& encoder) { encoder.value(platform::xpc::Object::boolean(value)); }
    static bool decode(const Decoder& decoder) {
        if (const bool* value = decoder.object().asBool()) {
            return *value;
        }
        decoder.kindMismatch(platform::xpc::Type::boolean);
    }
};

// Integers of every width travel as the 64-bit kind of their signedness; a narrower type refuses a
// number it cannot hold.
template <std::integral T>
requires(!std::same_as<T, bool>) struct Coding<T> {
    static constexpr bool kSigned = std::is_signed_v<T>;
    using Wide = std::conditional_t<kSigned, std::int64_t, std::uint64_t>;

    // Put together from signedness and width: a signed 2-byte type gives "Int16", an unsigned
    // 8-byte type "UInt64".
    static std::string typeName() { return (kSigned ? "Int" : "UInt") + std::to_string(sizeof(T) * 8); }
    static void encode(T value, Encoder& encoder) {
        if constexpr (kSigned) {
            encoder.value(platform::xpc::Object::int64(value));
        } else {
            encoder.value(platform::xpc::Object::uint64(value));
        }
    }
    static T decode(const Decoder& decoder) {
        const Wide* value = nullptr;
        if constexpr (kSigned) {
            value = decoder.object().asInt64();
        } else {
            value = decoder.object().asUint64();
        }
        // An integer of the other signedness also ends here: an unsigned object holding 5 is
        // refused for a signed T, although 5 would fit. The range check below reads through the
        // pointer, so it depends on kindMismatch not returning.
        if (!value) {
            decoder.kindMismatch(kSigned ? platform::xpc::Type::int64 : platform::xpc::Type::uint64);
        }
        // The limits are widened to Wide, so both sides of each comparison have the same type and
        // signedness. For a signed 8-bit T the limits are -128 and 127: 127 passes and 200 is
        // refused before the cast could change it. For a 64-bit T every number passes.
        if (*value < static_cast<Wide>(std::numeric_limits<T>::min()) ||
            *value > static_cast<Wide>(std::numeric_limits<T>::max())) {
            decoder.dataCorrupted("Number " + std::to_string(*value) + " does not fit in " + typeName() +
                                  ".");
        }
        return static_cast<T>(*value);
    }
};

// Both widths travel as a double. A float widens exactly, so it comes back as the same number,
// while a double sent by a peer may be rounded when it is read as a float.
template <std::floating_point T>
struct Coding<T> {
    static std::string typeName() { return sizeof(T) == sizeof(float) ? "Float" : "Double"; }
    static void encode(T value, Encoder& encoder) {
        encoder.value(platform::xpc::Object::double_(static_cast<double>(value)));
    }
    static T decode(const Decoder& decoder) {
        if (const double* value = decoder.object().asDouble()) {
            return static_cast<T>(*value);
        }
        decoder.kindMismatch(platform::xpc::Type::double_);
    }
};

// An absent value is null.
template <class T>
struct Coding<std::optional<T>> {
    static std::string typeName() { return "Optional<" + typeNameOf<T>() + ">"; }
    static void encode(const std::optional<T>& value, Encoder& encoder) requires Encodable<T> {
        if (value) {
            // The value is written without a wrapper, so an optional holding 5 produces the same
            // object as a plain 5, and a field can become optional without changing how its
            // present values look.
            Coding<T>::encode(*value, encoder);
        } else {
            encoder.value(platform::xpc::Object::null());
        }
    }
    static std::optional<T> decode(const Decoder& decoder) requires Decodable<T> {
        if (decoder.object().isNull()) {
            // Null has to be caught before T is decoded, because a coding such as the one for
            // strings would refuse it as the wrong kind.
            return std::nullopt;
        }
        return decoder.decode<T>();
    }
};

template <class T>
struct Coding<std::vector<T>> {
    static std::string typeName() { return "Array<" + typeNameOf<T>() + ">"; }
    // beginArray is called for an empty vector too; the loop then adds nothing, and no other call
    // would mark the value as an array.
    static void encode(const std::vector<T>& values, Encoder& encoder) requires Encodable<T> {
        encoder.beginArray();
        for (const T& value : values) {
            encoder.element(value);
        }
    }
    static std::vector<T> decode(const Decoder& decoder) requires Decodable<T> {
        std::vector<T> out;
        for (const Decoder& item : decoder.elements()) {
            // The order of the elements is kept, and one element that cannot be decoded fails the
            // whole vector, so no partial list is returned.
            out.push_back(item.decode<T>());
        }
        return out;
    }
};

// Bytes is a type of its own so that binary content selects this coding; the same characters in a
// std::string would travel as a string object.
template <>
struct Coding<Bytes> {
    static std::string typeName() { return "Data"; }
    static void encode(const Bytes& value, Encoder& encoder) {
        encoder.value(platform::xpc::Object::data(value.bytes));
    }
    static Bytes decode(const Decoder& decoder) {
        if (const std::string* bytes = decoder.object().asData()) {
            return Bytes{*bytes};
        }
        decoder.kindMismatch(platform::xpc::Type::data);
    }
};

template <>
struct Coding<Uuid> {
    static std::string typeName() { return "UUID"; }
    static void encode(const Uuid& value, Encoder& encoder) {
        encoder.value(platform::xpc::Object::string(value.text()));
    }
    static Uuid decode(const Decoder& decoder) {
        // Decoding a string first separates two failures: an object that is no string is a kind
        // mismatch, and only a string of the wrong form reaches the error below.
        std::optional<Uuid> parsed = Uuid::parse(decoder.decode<std::string>());
        if (!parsed) {
            decoder.dataCorrupted("Attempted to decode UUID from invalid UUID string.");
        }
        return *parsed;
    }
};

// One field of a record: its key in the dictionary and the member that holds it.
template <class T, class M>
struct RecordField {
    using Member = M;
    // A view and not a copy, so the characters must outlive the field; string literals do.
    std::string_view key;
    M T::*member;
};

// Deduces the record and member types from the member pointer, so a field list names neither.
template <class T, class M>
constexpr RecordField<T, M> recordField(std::string_view key, M T::*member) {
    return {key, member};
}

// The Coding of a record, a dictionary with one key per field. The specialisation names the type and
// declares its fields in order; every field's key must be present when decoding:
//   template <> struct Coding<Point> : RecordCoding<Point> {
//       static std::string typeName() { return "Point"; }
//       static constexpr auto fields = std::tuple(recordField("x", &Point::x), recordField("y", &Point::y));
//   };
template <class T>
struct RecordCoding {
    // The fold over the comma operator runs from left to right, so fields are written in the order
    // of the tuple. Coding<T> derives from this class and is still incomplete when the base is
    // instantiated; its fields can be named here because a member function's body is instantiated
    // only when used.
    static void encode(const T& value, Encoder& encoder) {
        encoder.beginDictionary();
        std::apply([&](const auto&... field) { (encoder.field(field.key, value.*field.member), ...); },
                   Coding<T>::fields);
    }
    static T decode(const Decoder& decoder) {
        // The result is dropped: the call is made for its check of the kind, ahead of any field
        // and also for a record that has none.
        decoder.dictionary();
        // T must be default-constructible. Fields are filled one by one, and a failing one leaves
        // the function before the half-filled value can be returned.
        T value{};
        std::apply(
            [&](const auto&... field) {
                ((value.*field.member =
                      decoder.field<typename std::remove_cvref_t<decltype(field)>::Member>(field.key)),
                 ...);
            },
            Coding<T>::fields);
        return value;
    }
};

}  // namespace transport
