#include "Lantrel/Helpers/AuthError.hpp"

std::string AuthError::caseName() const {
    static constexpr const char* kNames[] = {"Unauthorized", "PlistError", "BlessError"};
    return kNames[caseIndex()];
}
