/*
 * Renders uninstall errors as a case name with its labelled payload.
 */
#include "Corvex/helpers/UninstallError.hpp"

std::string UninstallError::caseName() const {
    // Indexed by caseIndex(), so the names must follow the order of UninstallErrorCase.
    static constexpr const char* kNames[] = {"launchctlFailure", "notProcessId"};
    return kNames[caseIndex()];
}

std::string UninstallError::description() const {
    if (errorCase() == Case::launchctlFailure) {
        return caseName() + "(statusCode: " + text() + ")";
    }
    return caseName() + "(invalidArgument: \"" + text() + "\")";
}
