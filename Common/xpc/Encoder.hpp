#pragma once

#include "Common/xpc/Coding.hpp"
#include "Platform/xpc/Object.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace transport {

// Collects the one XPC object that a value encodes to. A value either sets a single object, or fills a
// dictionary key by key, or an array item by item; nested values get encoders of their own, whose
// coding paths name where they sit.
class Encoder {
  public:
    using Object = platform::xpc::Object;

    explicit Encoder(CodingPath path = {}) : path_(std::move(path)) {}

    const CodingPath& codingPath() const { return path_; }

    // A single value; it replaces nothing, so setting twice is an encoding error.
    void value(Object object);

    // A keyed container: the result is a dictionary, even when no field follows.
    void beginDictionary();
    template <Encodable U>
    void field(std::string_view key, const U& value) {
        nested(
            key, [&value](Encoder& encoder) { Coding<U>::encode(value, encoder); }, typeNameOf<U>());
    }
    // A field whose value is written by a function of the caller; what names the value in the error
    // raised when the function puts nothing into its encoder.
    void nested(std::string_view key, const std::function<void(Encoder&)>& encode, const std::string& what);

    // An unkeyed container: the result is an array.
    void beginArray();
    template <Encodable U>
    void element(const U& value) {
        beginArray();
        Encoder item(childPath("Index " + std::to_string(unkeyed_.size())));
        encodeChecked<U>(value, item);
        unkeyed_.push_back(item.take());
    }

    // An enumeration case: a dictionary with the case name as its one key, whose value is the payload
    // dictionary that the function fills (left empty for a case without payload).
    void enumCase(std::string_view caseName, const std::function<void(Encoder&)>& payload = {});

    bool hasValue() const { return kind_ != Kind::none; }
    Object take();

    // Encodes a value into a fresh encoder and fails when the value put nothing into it.
    template <Encodable U>
    static void encodeChecked(const U& value, Encoder& encoder) {
        Coding<U>::encode(value, encoder);
        encoder.requireValue(typeNameOf<U>());
    }

  private:
    enum class Kind { none, single, keyed, unkeyed };

    CodingPath childPath(std::string key) const;
    void requireValue(const std::string& what) const;

    CodingPath path_;
    Kind kind_ = Kind::none;
    Object single_;
    Object::Dictionary keyed_;
    Object::Array unkeyed_;
};

}  // namespace transport
