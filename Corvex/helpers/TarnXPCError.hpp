/*
 * Defines the error that ends the start of the helper's service when no server could be made; it
 * has one case and carries no cause.
 */
#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class TarnXPCErrorCase { createError };

// The helper's XPC service could not be set up.
class TarnXPCError : public platform::CaseErrorOf<TarnXPCError, TarnXPCErrorCase> {
  public:
    static TarnXPCError createError() { return TarnXPCError(Case::createError); }

    std::string typeName() const override { return "TarnXPCError"; }

  protected:
    std::string caseName() const override { return "createError"; }

  private:
    using CaseErrorOf::CaseErrorOf;
};
