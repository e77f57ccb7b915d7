#pragma once

#include <gtest/gtest.h>
#include <optional>

namespace tarn::test {

// The error of type E that the operation throws; a test failure (and nothing) when it throws none.
template <class E, class Operation>
std::optional<E> thrownError(Operation&& operation) {
    try {
        operation();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "the operation threw no error of the expected type";
    return std::nullopt;
}

}  // namespace tarn::test
