#pragma once

#include "Platform/sec/Code.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/xpc/PeerProcess.hpp"

#include <memory>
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
    // The code is valid (it runs hardened the executable it was made from) and satisfies the requirement.
    bool isSatisfiedBy(const platform::sec::Code& code) const;
    // The code of the process at the other end of a connection, as it runs now, when it satisfies the
    // requirement as isSatisfiedBy says: the check of a peer as it connects. Null when it does not, or
    // there is no code to be had for it.
    std::shared_ptr<const platform::sec::Code> checkedCodeOf(const platform::xpc::PeerProcess& peer) const;
    // The code that passed checkedCodeOf still runs the same image, which still satisfies the requirement:
    // the check of every message of that peer (Code::checkImage).
    bool isStillSatisfiedBy(const platform::sec::Code& code) const;

  private:
    explicit PeerRequirement(platform::sec::Requirement requirement) : requirement_(std::move(requirement)) {}

    platform::sec::Requirement requirement_;
};

}  // namespace transport
