/*
 * Parses requirement text once and keeps text and expression together; a syntax error throws
 * before a Requirement exists.
 */
#include "Platform/sec/Requirement.hpp"

#include "Platform/sec/RequirementParser.hpp"

namespace platform::sec {

Requirement Requirement::compile(std::string_view text) {
    return Requirement(std::string(text),
                       std::make_shared<const RequirementExpression>(RequirementParser::parse(text)));
}

}  // namespace platform::sec
