/*
 * Turns an error into text: the case's name, which description() follows with the status in
 * parentheses.
 */
#include "Common/CodeInfoError.hpp"

std::string CodeInfoError::caseName() const {
    // Indexed by caseIndex(), so the names must stay in the order of CodeInfoErrorCase.
    static constexpr const char* kNames[] = {"codeLocationNotRetrievable",
                                             "helperToolStaticCodeNotRetrievable"};
    return kNames[caseIndex()];
}

std::string CodeInfoError::description() const {
    return caseName() + "(" + std::to_string(status_) + ")";
}
