/*
 * Checks the requirement text made from a team identifier and the errors raised when none can be
 * made. The role does not change the checks on the team here; it selects whether a missing team is
 * reported as a server's or a client's misconfiguration.
 */
#include "Common/xpc/PeerRequirement.hpp"

#include "Common/xpc/TransportError.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>

using tarn::test::thrownBy;
using transport::PeerRequirement;
using transport::PeerRole;
using transport::TransportError;

TEST(PeerRequirementTest, ATeamGivesTheSameTeamRequirement) {
    // The identifier is placed unchanged between the quotes of the requirement, which is why its
    // characters matter in the table below.
    EXPECT_EQ(PeerRequirement::ofTeam(std::string("TARNDEV001"), PeerRole::server).text(),
              "anchor apple generic and certificate leaf[subject.OU] = \"TARNDEV001\"");
}

TEST(PeerRequirementTest, RequirementsThatCannotBeBuiltFailWithTheTransportsTexts) {
    struct Case {
        std::optional<std::string> team;
        PeerRole role;
        TransportError::Case expected;
        std::string description;
    };
    // An empty team is treated like an absent one. The quoted team fails differently, as an
    // internalFailure, and its detail repeats the whole text that was tried.
    const Case cases[] = {
        {std::nullopt, PeerRole::server, TransportError::Case::misconfiguredServer,
         "This server does not have a team identifier"},
        {std::nullopt, PeerRole::client, TransportError::Case::misconfiguredClient,
         "This client does not have a team identifier"},
        {std::string(), PeerRole::client, TransportError::Case::misconfiguredClient,
         "This client does not have a team identifier"},
        // A quote in the team ends the requirement's string early: the text no longer compiles.
        {std::string("TEAM\"X"), PeerRole::server, TransportError::Case::internalFailure,
         "Security requirement could not be created; textual representation: anchor apple generic and "
         "certificate leaf[subject.OU] = \"TEAM\"X\""},
    };
    for (const Case& c : cases) {
        auto error = thrownBy<TransportError>([&] { PeerRequirement::ofTeam(c.team, c.role); });
        // Stops the test if nothing was thrown, since the next lines dereference the error.
        ASSERT_TRUE(error) << c.description;
        EXPECT_EQ(error->errorCase(), c.expected) << c.description;
        EXPECT_EQ(error->detail(), c.description);
    }
}

TEST(PeerRequirementTest, AnUnsignedProgramHasNoTeamOfItsOwn) {
    // Test programs are not signed.
    auto error = thrownBy<TransportError>([] { PeerRequirement::ofOwnTeam(PeerRole::client); });
    ASSERT_TRUE(error);
    // description() puts the case name around the text that detail() returns alone, so this checks
    // the case as well.
    EXPECT_EQ(error->description(),
              "misconfiguredClient(description: \"This client does not have a team identifier\")");
}
