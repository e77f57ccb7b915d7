#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Common/JsonRecord.hpp"

// The JSON decoder under JsonUtil: reads a record's text members from JSON bytes and, when it cannot,
// says why in the decoding failure kinds of the platform's decoder, with descriptions of its own.
namespace json {

struct DecodingFailure {
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted, other };
    Kind kind;
    std::string typeName;  // the expected type (type mismatch, value not found)
    std::string key;       // the missing member (key not found)
    std::string description;
};

// One value per member, in declaration order: a text, or nothing for an absent optional member.
using MemberValues = std::vector<std::optional<std::string>>;

// Decodes the members one by one in declaration order; the first problem ends the decoding. Members
// that the record does not declare are ignored, whatever they hold.
std::variant<MemberValues, DecodingFailure> decodeRecord(std::string_view data, std::string_view typeName,
                                                         std::span<const MemberSpec> members);

// A JSON object of the present members in declaration order.
std::string encodeRecord(std::span<const std::pair<std::string_view, std::optional<std::string>>> members);

}  // namespace json
