#pragma once

#include <concepts>
#include <string>
#include <vector>

namespace transport {

class Encoder;
class Decoder;

// Where a value sits in the tree being encoded or decoded: the keys from the top, array items as
// "Index N".
using CodingPath = std::vector<std::string>;

// "a.b.c", or "<root>" for the top level.
std::string codingPathText(const CodingPath& path);

// How a type maps onto XPC objects. A type becomes codable by specialising this template with:
//   static std::string typeName();                  the plain name, as "String" or "XPCActionError"
//   static void encode(const T& value, Encoder&);   puts exactly one value into the encoder
//   static T decode(const Decoder&);                reads one back, throwing DecodingError
// ValueCoder.hpp holds the specialisations for texts, booleans, numbers, optionals, lists, bytes and
// identifiers, and RecordCoding for records that declare their fields.
template <class T>
struct Coding;

template <class T>
concept Encodable = requires(const T& value, Encoder& encoder) {
    { Coding<T>::typeName() } -> std::convertible_to<std::string>;
    Coding<T>::encode(value, encoder);
};

template <class T>
concept Decodable = requires(const Decoder& decoder) {
    { Coding<T>::typeName() } -> std::convertible_to<std::string>;
    { Coding<T>::decode(decoder) } -> std::same_as<T>;
};

template <class T>
concept Codable = Encodable<T> && Decodable<T>;

// The key of an unlabelled payload field of an enumeration case: "_0", "_1", ...
inline std::string payloadKey(std::size_t index) {
    return "_" + std::to_string(index);
}

template <class T>
std::string typeNameOf() {
    return Coding<T>::typeName();
}

}  // namespace transport
