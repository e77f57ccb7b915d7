#pragma once

#include <cstdint>
#include <string>

#include "Platform/Error.hpp"

enum class UninstallErrorCase { launchctlFailure, notProcessId };

// Why the helper could not remove itself.
class UninstallError : public platform::CaseErrorOf<UninstallError, UninstallErrorCase> {
  public:
    // launchctl ended with this status; nothing was deleted.
    static UninstallError launchctlFailure(std::int32_t statusCode) {
        return UninstallError(Case::launchctlFailure, {std::to_string(statusCode)});
    }
    // The word after "uninstall" is no process id.
    static UninstallError notProcessId(std::string invalidArgument) {
        return UninstallError(Case::notProcessId, {std::move(invalidArgument)});
    }

    std::string typeName() const override { return "UninstallError"; }
    // With the payload's labels: "launchctlFailure(statusCode: 1)", "notProcessId(invalidArgument: \"x\")".
    std::string description() const override;

  protected:
    std::string caseName() const override;

  private:
    using CaseErrorOf::CaseErrorOf;
};
