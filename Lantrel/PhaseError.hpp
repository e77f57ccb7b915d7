#pragma once

#include "Platform/Error.hpp"

enum class PhaseErrorCase { InvalidChecksum };

// The install sequence's own failure: the version record carries no checksum for the helper to check the
// package against. No text of its own; the app's error texts name it.
class PhaseError : public platform::CaseErrorOf<PhaseError, PhaseErrorCase> {
  public:
    explicit PhaseError(Case errorCase) : CaseErrorOf(errorCase) {}

    std::string typeName() const override { return "PhaseError"; }

  protected:
    std::string caseName() const override { return "InvalidChecksum"; }
};
