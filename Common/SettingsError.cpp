/*
 * Names each error by its case index, so the table must keep the order of SettingsErrorCase.
 */
#include "Common/SettingsError.hpp"

std::string SettingsError::caseName() const {
    static constexpr const char* kNames[] = {"UnableToFindSettings", "MissingBaseURL", "MultipleInstallers"};
    return kNames[caseIndex()];
}
