#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Platform/sec/RequirementExpression.hpp"

namespace platform::sec {

// A code requirement compiled from its text (the language is described in RequirementParser.hpp).
class Requirement {
  public:
    // Throws SecError (requirementInvalid) when the text does not parse.
    static Requirement compile(std::string_view text);

    const std::string& text() const { return text_; }
    // Whether a valid signature with this information satisfies the requirement. Callers check the
    // signature itself first (StaticCode::checkValidity): unsigned or modified code satisfies nothing.
    bool isSatisfiedBy(const SigningInformation& info) const { return expression_->isSatisfiedBy(info); }

  private:
    Requirement(std::string text, std::shared_ptr<const RequirementExpression> expression)
        : text_(std::move(text)), expression_(std::move(expression)) {}

    std::string text_;
    std::shared_ptr<const RequirementExpression> expression_;
};

}  // namespace platform::sec
