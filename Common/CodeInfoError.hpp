#pragma once

#include <cstdint>
#include <string>

#include "Platform/Error.hpp"

enum class CodeInfoErrorCase { codeLocationNotRetrievable, helperToolStaticCodeNotRetrievable };

// Why the running program's own code could not be inspected. Each case carries the code-signing
// call's 32-bit status (0 when the call succeeded but gave nothing).
class CodeInfoError : public platform::CaseErrorOf<CodeInfoError, CodeInfoErrorCase> {
  public:
    static CodeInfoError codeLocationNotRetrievable(std::int32_t status) {
        return CodeInfoError(Case::codeLocationNotRetrievable, status);
    }
    static CodeInfoError helperToolStaticCodeNotRetrievable(std::int32_t status) {
        return CodeInfoError(Case::helperToolStaticCodeNotRetrievable, status);
    }

    std::int32_t status() const { return status_; }
    std::string typeName() const override { return "CodeInfoError"; }
    // "codeLocationNotRetrievable(-67068)": the status is a number, not a text.
    std::string description() const override;

  protected:
    std::string caseName() const override;

  private:
    CodeInfoError(Case errorCase, std::int32_t status)
        : CaseErrorOf(errorCase, {std::to_string(status)}), status_(status) {}

    std::int32_t status_;
};
