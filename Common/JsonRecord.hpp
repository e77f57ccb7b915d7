#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// How a record declares its JSON form: its type name and its members in order, each a text under a key
// of its own. A `std::string` member is required (missing or null fails the decoding); a
// `std::optional<std::string>` member is optional (missing or null leaves it absent). A record declares
//
//     static constexpr auto jsonSchema() {
//         return json::schema<Release>("Release", json::Member{"version", &Release::version},
//                                      json::Member{"checksum", &Release::checksum});
//     }
//
// and is then decoded with JsonUtil::parse<Release> and encoded with JsonUtil::encode.
namespace json {

enum class Presence { required, optional };

// What the decoder needs to know of a member.
struct MemberSpec {
    std::string_view key;
    Presence presence;
};

template <class Record>
class Member {
public:
    using Required = std::string Record::*;
    using Optional = std::optional<std::string> Record::*;

    constexpr Member(std::string_view key, Required field) : key_(key), field_(field) {}
    constexpr Member(std::string_view key, Optional field) : key_(key), field_(field) {}

    constexpr MemberSpec spec() const {
        return {key_, std::holds_alternative<Required>(field_) ? Presence::required : Presence::optional};
    }
    constexpr std::string_view key() const { return key_; }

    // The decoder gives every required member a value.
    void assign(Record& record, std::optional<std::string> value) const {
        if (auto required = std::get_if<Required>(&field_)) {
            record.*(*required) = std::move(value).value_or(std::string());
        } else {
            record.*std::get<Optional>(field_) = std::move(value);
        }
    }
    std::optional<std::string> value(const Record& record) const {
        if (auto required = std::get_if<Required>(&field_)) {
            return record.*(*required);
        }
        return record.*std::get<Optional>(field_);
    }

private:
    std::string_view key_;
    std::variant<Required, Optional> field_;
};

template <class Record, std::size_t N>
struct Schema {
    std::string_view typeName;
    std::array<Member<Record>, N> members;

    constexpr std::array<MemberSpec, N> specs() const {
        std::array<MemberSpec, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            out[i] = members[i].spec();
        }
        return out;
    }
};

template <class Record, class... Members>
constexpr Schema<Record, sizeof...(Members)> schema(std::string_view typeName, Members... members) {
    return {typeName, {members...}};
}

}  // namespace json
