#pragma once

#include "Platform/sec/Code.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/xpc/PeerProcess.hpp"

#include <optional>
#include <string>

namespace transport {

// Which end of the transport builds a requirement; a program without a team is told so in its own terms.
enum class PeerRole { client, server };

// The code requirement that each end applies to the other: the peer must be signed by the same team as
// this program.
class PeerRequirement {
  public:
    // From the running program's own signature. Throws TransportError: misconfiguredServer or
    // misconfiguredClient when the program has no team identifier, internalFailure when the requirement
    // does not compile.
    static PeerRequirement ofOwnTeam(PeerRole role);
    // The same for a given team identifier (none when the program has no team).
    static PeerRequirement ofTeam(const std::optional<std::string>& team, PeerRole role);
    static std::string textFor(const std::string& team);

    const std::string& text() const { return requirement_.text(); }
    // The code is valid and satisfies the requirement.
    bool isSatisfiedBy(const platform::sec::Code& code) const;
    // The same for the code of the process that sent a received message, as it runs now; false when
    // there is no code to be had for it.
    bool isSatisfiedBySenderOf(const platform::xpc::Object& message) const;
    // The same for the process at the other end of a connection, as it runs now.
    bool isSatisfiedByPeer(const platform::xpc::PeerProcess& peer) const;

  private:
    explicit PeerRequirement(platform::sec::Requirement requirement) : requirement_(std::move(requirement)) {}

    platform::sec::Requirement requirement_;
};

}  // namespace transport
