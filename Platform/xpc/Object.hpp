#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/xpc/PeerProcess.hpp"

namespace platform::xpc {

class Connection;

// The kinds of XPC objects: the nine value kinds and the error objects that connections deliver.
enum class Type { null, boolean, int64, uint64, double_, string, data, array, dictionary, error };

// The error objects a connection hands to its event handler or to a reply handler.
enum class ErrorKind { connectionInvalid, connectionInterrupted, terminationImminent };

// What a received message knows about where it came from: the connection it arrived on, for a request
// that awaits a reply the reply slot on that connection, and the process that sent it. A reply made by
// Connection::createReply carries its request's connection and slot, marked as a reply to send. It
// travels with the message but is not part of its value (equality and encoding ignore it).
struct MessageOrigin {
    std::shared_ptr<Connection> connection;
    std::optional<std::uint64_t> replySlot;
    // Pinned when the connection that carried the message was made.
    PeerProcess sender;
    bool isOutgoingReply = false;
};

// An XPC object. Copies are deep for values; a dictionary received from a peer also carries its origin.
class Object {
public:
    using Array = std::vector<Object>;
    using Dictionary = std::map<std::string, Object>;
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };

    Object() = default;  // null
    static Object null() { return Object(); }
    static Object boolean(bool value) { return Object(Value(value)); }
    static Object int64(std::int64_t value) { return Object(Value(value)); }
    static Object uint64(std::uint64_t value) { return Object(Value(value)); }
    static Object double_(double value) { return Object(Value(value)); }
    static Object string(std::string value) { return Object(Value(std::move(value))); }
    static Object data(std::string bytes) { return Object(Value(Data{std::move(bytes)})); }
    static Object array(Array items = {}) { return Object(Value(std::move(items))); }
    static Object dictionary(Dictionary entries = {}) { return Object(Value(std::move(entries))); }
    static Object error(ErrorKind kind) { return Object(Value(kind)); }
    static const Object& connectionInvalid();
    static const Object& connectionInterrupted();
    static const Object& terminationImminent();

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isDictionary() const { return type() == Type::dictionary; }
    bool isError() const { return type() == Type::error; }

    // Typed access; each gives nothing (a null pointer) when the object is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&value_); }
    const std::int64_t* asInt64() const { return std::get_if<std::int64_t>(&value_); }
    const std::uint64_t* asUint64() const { return std::get_if<std::uint64_t>(&value_); }
    const double* asDouble() const { return std::get_if<double>(&value_); }
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const std::string* asData() const;
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&value_); }
    const ErrorKind* asError() const { return std::get_if<ErrorKind>(&value_); }

    // Dictionary access: find gives nothing for a missing key or a non-dictionary; set turns a null
    // object into a dictionary first.
    const Object* find(const std::string& key) const;
    void set(const std::string& key, Object value);

    const std::shared_ptr<const MessageOrigin>& origin() const { return origin_; }
    void setOrigin(std::shared_ptr<const MessageOrigin> origin) { origin_ = std::move(origin); }

    // Equality of kind and value, as the platform's object comparison.
    bool operator==(const Object& other) const { return value_ == other.value_; }
    // A readable description, for diagnostics.
    std::string description() const;

private:
    using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Data,
                               Array, Dictionary, ErrorKind>;
    explicit Object(Value value) : value_(std::move(value)) {}

    Value value_;
    std::shared_ptr<const MessageOrigin> origin_;
};

}  // namespace platform::xpc
