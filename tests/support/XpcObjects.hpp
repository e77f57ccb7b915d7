/*
 * Wraps the factories of the platform's XPC object type in short functions that nest, so an
 * expected message can be written as one expression such as dict({{"a", array({str("x"),
 * null()})}}).
 */
#pragma once

#include "Platform/xpc/Object.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace tarn::test::xpc {

// Short spellings of XPC object trees, for tables of expected messages.
using Object = platform::xpc::Object;

inline Object dict(std::initializer_list<std::pair<const std::string, Object>> entries = {}) {
    return Object::dictionary(Object::Dictionary(entries));
}
inline Object array(std::initializer_list<Object> items = {}) {
    return Object::array(Object::Array(items));
}
inline Object str(std::string text) {
    return Object::string(std::move(text));
}
inline Object boolean(bool value) {
    return Object::boolean(value);
}
inline Object null() {
    return Object::null();
}
// A plain literal ends at its first zero byte: data("a\0b") holds one byte. Pass a std::string
// built with an explicit length for such content.
inline Object data(std::string bytes) {
    return Object::data(std::move(bytes));
}

}  // namespace tarn::test::xpc
