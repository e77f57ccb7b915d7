/*
 * Implements the parts of the value type that go beyond plain variant access: the shared error
 * objects, the kind lookup, dictionary access and the diagnostic text. The kind comes from the
 * variant's index, and description builds on it, calling itself for nested arrays and
 * dictionaries.
 */
#include "Platform/xpc/Object.hpp"

#include <cstdio>

namespace platform::xpc {
namespace {

// Keeps quoted text in descriptions on one line and unambiguous: quotes and backslashes get a
// backslash, and control bytes become hex, so a newline (10) turns into \x0a.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, pass for a control byte and be escaped.
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// The error objects are never destroyed: connections' queues may still hand them out while the process
// exits.
const Object& Object::connectionInvalid() {
    // A function-local static is initialised once even when several threads get here together, so
    // all callers share one object.
    static const Object* const object = new Object(error(ErrorKind::connectionInvalid));
    return *object;
}

const Object& Object::connectionInterrupted() {
    static const Object* const object = new Object(error(ErrorKind::connectionInterrupted));
    return *object;
}

const Object& Object::terminationImminent() {
    static const Object* const object = new Object(error(ErrorKind::terminationImminent));
    return *object;
}

// The case numbers are positions in the Value variant: adding or reordering an alternative there
// means changing them here. ErrorKind, at index 9, takes the default.
Type Object::type() const {
    switch (value_.index()) {
        case 0: return Type::null;
        case 1: return Type::boolean;
        case 2: return Type::int64;
        case 3: return Type::uint64;
        case 4: return Type::double_;
        case 5: return Type::string;
        case 6: return Type::data;
        case 7: return Type::array;
        case 8: return Type::dictionary;
        default: return Type::error;
    }
}

// Bytes sit in a struct of their own so that the variant can tell data from a string, though both
// hold a std::string.
const std::string* Object::asData() const {
    const Data* data = std::get_if<Data>(&value_);
    return data ? &data->bytes : nullptr;
}

const Object* Object::find(const std::string& key) const {
    const Dictionary* entries = asDictionary();
    if (!entries) {
        return nullptr;
    }
    auto it = entries->find(key);
    // Points into this object's map, so the pointer must not outlive the entry or the object.
    return it == entries->end() ? nullptr : &it->second;
}

// Replaces the value of a key already present. On an object that is neither null nor a dictionary
// it does nothing, and the value is dropped.
void Object::set(const std::string& key, Object value) {
    if (isNull()) {
        value_ = Dictionary{};
    }
    if (Dictionary* entries = asDictionary()) {
        (*entries)[key] = std::move(value);
    }
}

std::string Object::description() const {
    switch (type()) {
        case Type::null: return "<null>";
        case Type::boolean: return *asBool() ? "<bool: true>" : "<bool: false>";
        case Type::int64: return "<int64: " + std::to_string(*asInt64()) + ">";
        case Type::uint64: return "<uint64: " + std::to_string(*asUint64()) + ">";
        case Type::double_: return "<double: " + std::to_string(*asDouble()) + ">";
        case Type::string: return "<string: \"" + escaped(*asString()) + "\">";
        case Type::data: return "<data: " + std::to_string(asData()->size()) + " bytes>";
        case Type::array: {
            std::string out = "<array: [";
            bool first = true;
            for (const auto& item : *asArray()) {
                out += (first ? "" : ", ") + item.description();
                first = false;
            }
            return out + "]>";
        }
        case Type::dictionary: {
            std::string out = "<dictionary: {";
            bool first = true;
            // The map iterates in key order, so equal dictionaries read alike: b = int64 1 and a =
            // true give <dictionary: {"a": <bool: true>, "b": <int64: 1>}>.
            for (const auto& [key, item] : *asDictionary()) {
                out += (first ? "\"" : ", \"") + escaped(key) + "\": " + item.description();
                first = false;
            }
            return out + "}>";
        }
        case Type::error:
            switch (*asError()) {
                case ErrorKind::connectionInvalid: return "<error: Connection invalid>";
                case ErrorKind::connectionInterrupted: return "<error: Connection interrupted>";
                case ErrorKind::terminationImminent: return "<error: Termination imminent>";
            }
    }
    return "<unknown>";
}

}  // namespace platform::xpc
