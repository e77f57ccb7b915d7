/*
 * Looks up a case's name by index, so the names must follow JsonErrorCase's order.
 */
#include "Common/JsonError.hpp"

std::string JsonError::caseName() const {
    static constexpr const char* kNames[] = {"KeyNotFound", "ValueNotFound", "TypeMissMatch", "DataCorrupted",
                                             "UnknownErr"};
    return kNames[caseIndex()];
}
