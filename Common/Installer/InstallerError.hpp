#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class InstallerErrorCase { fileNotFoundError, invalidChecksum, installPKGError };

// The installation's failures. No description of its own: the generic one applies, and the payload
// texts are not part of it.
class InstallerError : public platform::CaseErrorOf<InstallerError, InstallerErrorCase> {
public:
    static InstallerError fileNotFoundError(std::string text) {
        return InstallerError(Case::fileNotFoundError, {std::move(text)});
    }
    // The payload is the digest computed from the file.
    static InstallerError invalidChecksum(std::string text) {
        return InstallerError(Case::invalidChecksum, {std::move(text)});
    }
    // A message, then the package installer's output.
    static InstallerError installPKGError(std::string message, std::string output) {
        return InstallerError(Case::installPKGError, {std::move(message), std::move(output)});
    }

    std::string typeName() const override { return "InstallerError"; }

protected:
    std::string caseName() const override;

private:
    using CaseErrorOf::CaseErrorOf;
};
