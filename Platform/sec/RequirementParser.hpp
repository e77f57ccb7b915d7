#pragma once

#include <string_view>

#include "Platform/sec/RequirementExpression.hpp"

namespace platform::sec {

// The code-requirement language, for the forms the system uses:
//
//   requirement := term { "or" term }               ("and" binds tighter than "or")
//   term        := factor { "and" factor }
//   factor      := "(" requirement ")"
//                | "anchor" "apple" "generic"
//                | "identifier" [ "=" ] STRING
//                | "certificate" SLOT "[" KEY "]" [ "=" STRING | "exists" ]
//   SLOT        := "leaf" | a number (1 is the certificate above the leaf)
//   KEY         := "subject." NAME (a subject attribute, as subject.OU) | "field." OID (an extension)
//
// A certificate test without "=" asks for presence; comparing an extension's value is not supported.
// STRING is double-quoted with backslash escapes; comments /* ... */ may stand between any two tokens.
class RequirementParser {
  public:
    // Parentheses nest at most this deep.
    static constexpr int kMaxNesting = 32;

    // Throws SecError (requirementInvalid) describing the first syntax error under
    // SecError::kRequirementSyntaxKey.
    static RequirementExpression parse(std::string_view text);
};

}  // namespace platform::sec
