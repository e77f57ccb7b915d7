#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/JsonDecoder.hpp"
#include "Common/JsonError.hpp"

// Decodes JSON into records declared with json::schema (Common/JsonRecord.hpp) and turns every decoding
// failure into a JsonError whose message says what went wrong. Nothing but JsonError is ever thrown.
namespace JsonUtil {

// Frames a decoding failure into the JsonError that callers see.
JsonError errorFor(const json::DecodingFailure& failure);
// The members' values, or the JsonError for the first problem.
json::MemberValues decodeMembers(std::string_view data, std::string_view typeName,
                                 std::span<const json::MemberSpec> members);

template <class Record>
Record parse(std::string_view data) {
    static constexpr auto schema = Record::jsonSchema();
    static constexpr auto specs = schema.specs();
    json::MemberValues values = decodeMembers(data, schema.typeName, specs);
    Record record{};
    for (std::size_t i = 0; i < schema.members.size(); ++i) {
        schema.members[i].assign(record, std::move(values[i]));
    }
    return record;
}

// Present members under their keys in declaration order; absent optional members are left out.
template <class Record>
std::string encode(const Record& record) {
    static constexpr auto schema = Record::jsonSchema();
    std::vector<std::pair<std::string_view, std::optional<std::string>>> members;
    for (const auto& member : schema.members) {
        members.emplace_back(member.key(), member.value(record));
    }
    return json::encodeRecord(members);
}

}  // namespace JsonUtil
