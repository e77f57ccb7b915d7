#pragma once

#include <functional>

#include "Platform/Error.hpp"

enum class SentryRequestErrorCase { InvalidUrl };

// A DSN that names no store endpoint. No payload and no text of its own.
class SentryRequestError : public platform::CaseErrorOf<SentryRequestError, SentryRequestErrorCase> {
  public:
    explicit SentryRequestError(Case errorCase = Case::InvalidUrl) : CaseErrorOf(errorCase) {}

    std::string typeName() const override { return "SentryRequestError"; }

  protected:
    std::string caseName() const override { return "InvalidUrl"; }
};

template <>
struct std::hash<SentryRequestError> {
    std::size_t operator()(const SentryRequestError& error) const noexcept {
        return std::hash<int>()(error.caseIndex());
    }
};
