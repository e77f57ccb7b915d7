#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// One value of a property list (XML or binary), as read from a job file, an Info.plist or a list
// embedded in an executable. Dates are given as seconds since the platform's reference date.
class PropertyList {
  public:
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList>;
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    using Value = std::variant<std::string, bool, std::int64_t, double, Data, Array, Dictionary>;

    PropertyList() : value_(Dictionary{}) {}
    explicit PropertyList(Value value) : value_(std::move(value)) {}

    // Parses the bytes of a whole list; throws the platform's format error (NSCocoaErrorDomain 3840)
    // when they are no property list.
    static PropertyList parse(std::string_view bytes);
    // Reads and parses a file; a file that cannot be read gives the platform's file error.
    static PropertyList read(const std::string& path);

    const Value& value() const { return value_; }
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const bool* asBool() const { return std::get_if<bool>(&value_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    // The entry of a dictionary; nothing for a missing key or a value that is no dictionary.
    const PropertyList* find(const std::string& key) const;

    bool operator==(const PropertyList&) const = default;

  private:
    Value value_;
};

}  // namespace platform
