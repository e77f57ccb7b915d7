#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class SentryClientErrorCase { setupError };

// Why the error reporter could not be set up; the text says which setting was missing or unusable.
class SentryClientError : public platform::CaseErrorOf<SentryClientError, SentryClientErrorCase> {
  public:
    SentryClientError(Case errorCase, std::string message) : CaseErrorOf(errorCase, {std::move(message)}) {}

    static SentryClientError setupError(std::string message) {
        return SentryClientError(Case::setupError, std::move(message));
    }

    const std::string& message() const { return text(); }
    std::string typeName() const override { return "SentryClientError"; }

  protected:
    std::string caseName() const override { return "setupError"; }
};
