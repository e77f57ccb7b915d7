#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/sec/SigningInformation.hpp"

namespace platform::sec {

// A parsed code requirement: "and" / "or" over the tests of the requirement language that the system uses.
struct RequirementExpression {
    enum class Kind {
        allOf,            // operands joined by "and"
        anyOf,            // operands joined by "or"
        anchorGeneric,    // anchor apple generic: the chain ends at the configured anchor
        identifier,       // identifier "value"
        subjectEquals,    // certificate N[subject.KEY] = "value"
        subjectExists,    // certificate N[subject.KEY]
        extensionExists,  // certificate N[field.KEY], KEY an OID
    };

    Kind kind = Kind::allOf;
    std::vector<RequirementExpression> operands;
    std::size_t certificate = 0;  // 0 the leaf, 1 the certificate above it, ...
    std::string key;
    std::string value;

    bool isSatisfiedBy(const SigningInformation& info) const;
};

}  // namespace platform::sec
