/*
 * Evaluates a parsed requirement against the facts of a signature by walking the expression tree.
 * Joined nodes recurse into their operands until the result is decided; a certificate test looks
 * at the one certificate at its position.
 */
#include "Platform/sec/RequirementExpression.hpp"

#include <algorithm>

namespace platform::sec {
namespace {

bool certificateTest(const RequirementExpression& test, const CertificateInfo& certificate) {
    using Kind = RequirementExpression::Kind;
    if (test.kind == Kind::extensionExists) {
        return certificate.extensionOids.count(test.key) > 0;
    }
    auto values = certificate.subject.find(test.key);
    if (values == certificate.subject.end()) {
        return false;
    }
    if (test.kind == Kind::subjectExists) {
        return !values->second.empty();
    }
    // An attribute may have several values and one match is enough: with OU holding "A" and "B", a
    // test for "B" succeeds.
    return std::find(values->second.begin(), values->second.end(), test.value) != values->second.end();
}

}  // namespace

bool RequirementExpression::isSatisfiedBy(const SigningInformation& info) const {
    auto satisfied = [&info](const RequirementExpression& operand) { return operand.isSatisfiedBy(info); };
    switch (kind) {
        // Without operands allOf holds and anyOf does not; the parser builds both with at least
        // two.
        case Kind::allOf:
            return std::all_of(operands.begin(), operands.end(), satisfied);
        case Kind::anyOf:
            return std::any_of(operands.begin(), operands.end(), satisfied);
        case Kind::anchorGeneric:
            return info.anchored;
        case Kind::identifier:
            return info.identifier == value;
        case Kind::subjectEquals:
        case Kind::subjectExists:
        case Kind::extensionExists:
            // A position beyond the chain fails the test: with the leaf alone, certificate 1
            // satisfies nothing.
            return certificate < info.certificates.size() &&
                   certificateTest(*this, info.certificates[certificate]);
    }
    return false;
}

}  // namespace platform::sec
