/*
 * Tests the requirement language on its own: which texts compile, where errors are reported and
 * which signatures satisfy a compiled requirement. The signatures are SigningInformation values
 * filled in by hand, so no program, key or real certificate is involved, and a case can combine
 * details freely. The helpers build on each other, from a certificate to a signature to the usual
 * signature of a team. Tests then change one detail at a time and compare the answer of
 * isSatisfiedBy.
 */
#include "Platform/sec/Requirement.hpp"

#include <gtest/gtest.h>

#include "Platform/sec/SecError.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using tarn::test::codesigning::kClientRequirement;
using tarn::test::codesigning::kTeam;
using tarn::test::codesigning::sameTeamRequirement;

namespace {

// Certificates carry these extension OIDs as a plain set, so a requirement can ask only whether
// one is present. The first two go on leaves, the third on the intermediate.
constexpr const char* kStoreLeafMarker = "1.2.840.113635.100.6.1.9";
constexpr const char* kTeamLeafMarker = "1.2.840.113635.100.6.1.13";
constexpr const char* kTeamIntermediateMarker = "1.2.840.113635.100.6.2.6";

CertificateInfo certificate(const std::string& ou, std::set<std::string> extensions) {
    CertificateInfo info;
    // An empty ou leaves the field out altogether, which stands for a certificate without a team
    // and not for one whose team is an empty text. The CN is set in either case.
    if (!ou.empty()) {
        info.subject["OU"] = {ou};
    }
    info.subject["CN"] = {"Certificate of " + ou};
    info.extensionOids = std::move(extensions);
    return info;
}

// A signature of the given leaf and intermediate, chained to the anchor unless said otherwise.
SigningInformation signature(std::string identifier, CertificateInfo leaf,
                             std::optional<CertificateInfo> intermediate, bool anchored = true) {
    SigningInformation info;
    info.identifier = std::move(identifier);
    // The team is read from the leaf before the next line moves the leaf away; swapping the two
    // would read a moved-from certificate.
    info.teamIdentifier = leaf.subjectValue("OU");
    info.certificates.push_back(std::move(leaf));
    // With an intermediate the chain has three entries: leaf 0, intermediate 1 and a plain root 2.
    // Without one the leaf stands alone, so "certificate 1" names nothing.
    if (intermediate) {
        info.certificates.push_back(std::move(*intermediate));
        info.certificates.push_back(certificate("", {}));
    }
    // A flag taken as given: nothing here works out whether the certificates really form a chain.
    info.anchored = anchored;
    return info;
}

SigningInformation teamSignature(const std::string& identifier, const std::string& team) {
    return signature(identifier, certificate(team, {kTeamLeafMarker}),
                     certificate("", {kTeamIntermediateMarker}));
}

}  // namespace

TEST(RequirementTest, MalformedTextsAreInvalidRequirements) {
    struct Case {
        std::string text;
        std::string problem;
    };
    // Offsets count from zero and point at the token that did not fit, or at the end of the text.
    // In "anchor apple generic or or ..." the first 20 characters and " or " are fine, so the
    // second "or" is reported at 24. A faulty bracket expression is reported where its content
    // starts: "certificate leaf[" is 17 characters long, hence offset 17.
    const Case cases[] = {
        {"", "expected a requirement at offset 0"},
        {"anchor apple", "expected 'generic' at offset 12"},
        {"identifier tarnwick.Lantrel", "expected a quoted identifier at offset 11"},
        {"identifier \"tarnwick.Lantrel", "unterminated string at offset 11"},
        {"anchor apple generic and", "expected a requirement at offset 24"},
        {"anchor apple generic or or identifier \"a\"", "expected a requirement at offset 24"},
        {"(anchor apple generic", "expected ')' at offset 21"},
        {"anchor apple generic)", "unexpected ')' at offset 20"},
        {"identifier \"a\" identifier \"b\"", "unexpected 'identifier' at offset 15"},
        {"identifier \"a\" && identifier \"b\"", "unexpected character '&' at offset 15"},
        {"certificate leaf[subject.OU = \"T\"", "expected ']' at offset 28"},
        {"certificate leaf[subject.] = \"T\"", "expected subject.NAME or field.OID at offset 17"},
        {"certificate leaf[field.1.2.] /* exists */", "expected subject.NAME or field.OID at offset 17"},
        {"certificate leaf[field.1] /* exists */", "expected subject.NAME or field.OID at offset 17"},
        {"certificate leaf[issuer.CN] = \"x\"", "expected subject.NAME or field.OID at offset 17"},
        {"certificate leaf[field.1.2.3] = \"x\"",
         "only the presence of an extension can be tested at offset 30"},
        {"certificate top[subject.OU] = \"T\"", "expected 'leaf' or a certificate number at offset 12"},
        {"certificate 123[subject.OU] = \"T\"", "expected 'leaf' or a certificate number at offset 12"},
        {"anchor apple generic /* exists", "unterminated comment at offset 21"},
        {std::string(33, '(') + "anchor apple generic" + std::string(33, ')'),
         "parentheses nested too deeply at offset 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Requirement::compile(c.text);
            // Reached only if compile did not throw. ADD_FAILURE records that and lets the
            // remaining texts be tried, where FAIL would leave the test.
            ADD_FAILURE() << "compiled";
        } catch (const SecError& error) {
            EXPECT_EQ(error.status(), status::requirementInvalid);
            EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
            EXPECT_EQ(error.localizedDescription(), "invalid or corrupted code requirement(s)");
            // Status and description are the same for each bad text; the detail that tells them
            // apart is in the user info.
            EXPECT_EQ(error.userInfo().at(SecError::kRequirementSyntaxKey), c.problem);
        }
    }
}

TEST(RequirementTest, NestingUpToTheLimitCompiles) {
    // The limit is 32 open parentheses. The table above has the other side of it: with 33, the
    // last one, at offset 32, is refused.
    auto nested = std::string(32, '(') + "identifier \"a\"" + std::string(32, ')');
    EXPECT_TRUE(Requirement::compile(nested).isSatisfiedBy(teamSignature("a", kTeam)));
}

TEST(RequirementTest, ClientRequirementAcceptsEitherAlternative) {
    auto requirement = Requirement::compile(kClientRequirement);
    struct Case {
        const char* what;
        SigningInformation info;
        bool accepted;
    };
    // Most rejected rows differ from an accepted one in a single detail, so a failure points at
    // the clause that was not applied. A chain without an intermediate must give a plain false,
    // not an error.
    const Case cases[] = {
        {"our team's app", teamSignature("tarnwick.Lantrel", kTeam), true},
        {"another identifier", teamSignature("tarnwick.Other", kTeam), false},
        {"another team", teamSignature("tarnwick.Lantrel", "OTHERTEAM1"), false},
        {"leaf without a team",
         signature("tarnwick.Lantrel", certificate("", {kTeamLeafMarker}),
                   certificate("", {kTeamIntermediateMarker})),
         false},
        {"intermediate without its marker",
         signature("tarnwick.Lantrel", certificate(kTeam, {kTeamLeafMarker}), certificate("", {})), false},
        {"leaf without its marker",
         signature("tarnwick.Lantrel", certificate(kTeam, {}), certificate("", {kTeamIntermediateMarker})),
         false},
        {"no certificate above the leaf",
         signature("tarnwick.Lantrel", certificate(kTeam, {kTeamLeafMarker}), {}), false},
        // The first alternative admits a store-signed leaf whatever its team: "and" binds tighter than "or".
        {"store leaf of any team",
         signature("tarnwick.Lantrel", certificate("OTHERTEAM1", {kStoreLeafMarker}), certificate("", {})),
         true},
        {"store leaf with another identifier",
         signature("tarnwick.Other", certificate("OTHERTEAM1", {kStoreLeafMarker}), certificate("", {})),
         false},
        {"not chained to the anchor",
         signature("tarnwick.Lantrel", certificate(kTeam, {kTeamLeafMarker}),
                   certificate("", {kTeamIntermediateMarker}), false),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(requirement.isSatisfiedBy(c.info), c.accepted) << c.what;
    }
}

TEST(RequirementTest, PrecedenceParenthesesCommentsAndForms) {
    struct Case {
        std::string text;
        bool satisfied;  // by our team's app, anchored
    };
    // In the first row "and" binds first: true or (false and false) is true, while reading from
    // left to right would give (true or false) and false, which is false. The second row forces
    // that reading with parentheses. Further down, a backslash stands for the character after it,
    // "exists" may be left out, and a missing field or a certificate number past the end of the
    // chain, such as 3 here, counts as not satisfied.
    const Case cases[] = {
        {"identifier \"tarnwick.Lantrel\" or identifier \"b\" and identifier \"c\"", true},
        {"(identifier \"tarnwick.Lantrel\" or identifier \"b\") and identifier \"c\"", false},
        {"identifier \"b\" and identifier \"c\" or anchor apple generic", true},
        {"/* first */ identifier /* between */ = \"tarnwick.Lantrel\" /* last */", true},
        {"identifier \"tarnwick.Lantr\\el\"", true},
        {"certificate leaf[subject.OU] exists and certificate 2[subject.CN]", true},
        {"certificate leaf[subject.O]", false},
        {"certificate 3[subject.CN]", false},
        {"certificate leaf[field." + std::string(kTeamLeafMarker) + "] exists", true},
        {sameTeamRequirement(kTeam), true},
        {sameTeamRequirement("OTHERTEAM1"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Requirement::compile(c.text).isSatisfiedBy(teamSignature("tarnwick.Lantrel", kTeam)),
                  c.satisfied)
            << c.text;
    }
}
