#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace tarn::test {

// The error of type E that a call throws, or nothing (with a test failure) when it throws none. Other
// exceptions propagate and fail the test.
template <class E, class F>
std::optional<E> thrownBy(F&& call) {
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "expected an error to be thrown";
    return std::nullopt;
}

}  // namespace tarn::test
