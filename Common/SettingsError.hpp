#pragma once

#include <functional>

#include "Platform/Error.hpp"

enum class SettingsErrorCase { UnableToFindSettings, MissingBaseURL, MultipleInstallers };

// Why the settings could not be had. No payloads and no text of its own: the app's error texts name
// each case.
class SettingsError : public platform::CaseErrorOf<SettingsError, SettingsErrorCase> {
public:
    explicit SettingsError(Case errorCase) : CaseErrorOf(errorCase) {}

    std::string typeName() const override { return "SettingsError"; }

protected:
    std::string caseName() const override;
};

template <>
struct std::hash<SettingsError> {
    std::size_t operator()(const SettingsError& error) const noexcept {
        return std::hash<int>()(error.caseIndex());
    }
};
