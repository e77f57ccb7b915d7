/*
 * Turns the decoder's returned failures into thrown JsonErrors. decodeMembers runs the decoder,
 * passes a failure through errorFor and otherwise returns the values in member order.
 */
#include "Common/JsonUtil.hpp"

namespace JsonUtil {

// Puts a prefix for the kind before the decoder's own description. A missing "version" gives: Key
// 'version' not found: No value associated with key "version".
JsonError errorFor(const json::DecodingFailure& failure) {
    using Kind = json::DecodingFailure::Kind;
    switch (failure.kind) {
        case Kind::typeMismatch:
            return JsonError(JsonError::Case::TypeMissMatch,
                             "Type mismatch: " + failure.typeName + " in " + failure.description);
        case Kind::valueNotFound:
            return JsonError(JsonError::Case::ValueNotFound,
                             "Value of type " + failure.typeName + " not found: " + failure.description);
        case Kind::keyNotFound:
            return JsonError(JsonError::Case::KeyNotFound,
                             "Key '" + failure.key + "' not found: " + failure.description);
        case Kind::dataCorrupted:
            return JsonError(JsonError::Case::DataCorrupted, "Data Corrupted: " + failure.description);
        // The decoder's description is dropped for this kind, and the fixed message after the
        // switch is used.
        case Kind::other:
            break;
    }
    return JsonError(JsonError::Case::UnknownErr, "There was a unknown decoding error");
}

json::MemberValues decodeMembers(std::string_view data, std::string_view typeName,
                                 std::span<const json::MemberSpec> members) {
    std::variant<json::MemberValues, json::DecodingFailure> result;
    try {
        result = json::decodeRecord(data, typeName, members);
    } catch (const std::exception&) {
        // Not a decoding failure (memory ran out, say): callers still see only a JsonError.
        throw JsonError(JsonError::Case::UnknownErr, "Unable to parse json from data");
    }
    // The pointer form of get_if yields null when the variant holds values, so past this test
    // std::get is sure to find them.
    if (auto failure = std::get_if<json::DecodingFailure>(&result)) {
        throw errorFor(*failure);
    }
    return std::get<json::MemberValues>(std::move(result));
}

}  // namespace JsonUtil
