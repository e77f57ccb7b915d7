#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class AuthErrorCase { Unauthorized, PlistError, BlessError };

// Why the helper could not be blessed. Each case carries the text the user is shown; the error has no
// description of its own.
class AuthError : public platform::CaseErrorOf<AuthError, AuthErrorCase> {
  public:
    static AuthError Unauthorized(std::string text) { return AuthError(Case::Unauthorized, std::move(text)); }
    static AuthError PlistError(std::string text) { return AuthError(Case::PlistError, std::move(text)); }
    static AuthError BlessError(std::string text) { return AuthError(Case::BlessError, std::move(text)); }

    std::string typeName() const override { return "AuthError"; }

  protected:
    std::string caseName() const override;

  private:
    AuthError(Case errorCase, std::string text) : CaseErrorOf(errorCase, {std::move(text)}) {}
};
