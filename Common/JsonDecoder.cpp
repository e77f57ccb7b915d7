/*
 * Reads a record's text members from JSON bytes and writes them back as a JSON object. Decoding
 * parses the whole input, requires an object at the top and then checks the declared members one
 * after another. Failures come back as DecodingFailure values, not exceptions, so the caller looks
 * at the variant to tell the outcomes apart. The decoded values carry no keys: their position
 * alone ties them to the members.
 */
#include "Common/JsonDecoder.hpp"

#include <nlohmann/json.hpp>

namespace json {
namespace {

constexpr std::string_view kTextType = "String";

// The default covers the library's signed, unsigned and floating-point kinds, which are all one
// number type in JSON.
std::string foundKind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::null:
            return "null";
        default:
            return "a number";
    }
}

// A number under a text key reads "Expected to decode String but found a number instead."
DecodingFailure typeMismatch(std::string_view typeName, const nlohmann::json& found) {
    return {DecodingFailure::Kind::typeMismatch,
            std::string(typeName),
            {},
            "Expected to decode " + std::string(typeName) + " but found " + foundKind(found) + " instead."};
}

// Serves both a null under a required key and a document that is nothing but null.
DecodingFailure valueNotFound(std::string_view typeName) {
    return {DecodingFailure::Kind::valueNotFound,
            std::string(typeName),
            {},
            "Expected " + std::string(typeName) + " value but found null instead."};
}

DecodingFailure keyNotFound(std::string_view key) {
    return {DecodingFailure::Kind::keyNotFound,
            {},
            std::string(key),
            "No value associated with key \"" + std::string(key) + "\"."};
}

DecodingFailure dataCorrupted(const nlohmann::json::parse_error& error) {
    // The library's text starts with its own tag ("[json.exception.parse_error.101] "), which says
    // nothing to a reader.
    std::string detail = error.what();
    // The tag is cut only when the text begins with it and its end is found; other text stays
    // whole. The 2 skips the bracket and the space after it.
    if (std::size_t tagEnd = detail.find("] ");
        detail.rfind("[json.exception.", 0) == 0 && tagEnd != std::string::npos) {
        detail.erase(0, tagEnd + 2);
    }
    return {
        DecodingFailure::Kind::dataCorrupted, {}, {}, "The given data was not valid JSON (" + detail + ")."};
}

// One member of the object: its text, nothing when an optional member is missing or null, or the
// failure it causes.
std::variant<std::optional<std::string>, DecodingFailure> decodeMember(const nlohmann::json& object,
                                                                       const MemberSpec& member) {
    auto found = object.find(member.key);
    bool required = member.presence == Presence::required;
    if (found == object.end()) {
        if (required) {
            return keyNotFound(member.key);
        }
        return std::optional<std::string>();
    }
    // Null has to be handled before the string test, which would report it as a type mismatch even
    // for an optional member.
    if (found->is_null()) {
        if (required) {
            return valueNotFound(kTextType);
        }
        return std::optional<std::string>();
    }
    // An optional member must also be a string when it is present: 5 is a mismatch, not an absent
    // value.
    if (!found->is_string()) {
        return typeMismatch(kTextType, *found);
    }
    return std::optional<std::string>(found->get_ref<const std::string&>());
}

}  // namespace

std::variant<MemberValues, DecodingFailure> decodeRecord(std::string_view data, std::string_view typeName,
                                                         std::span<const MemberSpec> members) {
    nlohmann::json document;
    // parse_error derives from the library's general exception, so its handler must stand first;
    // otherwise malformed input would be reported as other.
    try {
        document = nlohmann::json::parse(data);
    } catch (const nlohmann::json::parse_error& error) {
        return dataCorrupted(error);
    } catch (const nlohmann::json::exception& error) {
        return DecodingFailure{DecodingFailure::Kind::other, {}, {}, error.what()};
    }
    // A bare null is valid JSON, so it parses and is reported as a missing value, not as corrupted
    // data.
    if (document.is_null()) {
        return valueNotFound(typeName);
    }
    if (!document.is_object()) {
        return typeMismatch(typeName, document);
    }
    MemberValues values;
    values.reserve(members.size());
    for (const auto& member : members) {
        auto value = decodeMember(document, member);
        if (auto failure = std::get_if<DecodingFailure>(&value)) {
            return std::move(*failure);
        }
        // Absent members are stored as empty entries, so that values[i] still belongs to
        // members[i].
        values.push_back(std::get<std::optional<std::string>>(std::move(value)));
    }
    return values;
}

std::string encodeRecord(std::span<const std::pair<std::string_view, std::optional<std::string>>> members) {
    // The ordered type keeps the order of insertion, where the plain one would sort the keys.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : members) {
        // An absent member is left out, not written as null, but an empty text is still written.
        if (value) {
            object[std::string(key)] = *value;
        }
    }
    // Bytes that are not UTF-8 are replaced rather than failing the encoding.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace json
