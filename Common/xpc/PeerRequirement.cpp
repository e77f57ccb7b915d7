#include "Common/xpc/PeerRequirement.hpp"

#include "Common/xpc/TransportError.hpp"
#include "Platform/sec/SecError.hpp"

namespace transport {
namespace {

std::optional<std::string> ownTeamIdentifier() {
    try {
        return platform::sec::Code::self()->staticCode()->teamIdentifier();
    } catch (const platform::sec::SecError&) {
        // A program that cannot read its own signature has no team it can name.
        return std::nullopt;
    }
}

TransportError missingTeam(PeerRole role) {
    if (role == PeerRole::server) {
        return TransportError(TransportError::Case::misconfiguredServer,
                              "This server does not have a team identifier");
    }
    return TransportError(TransportError::Case::misconfiguredClient,
                          "This client does not have a team identifier");
}

}  // namespace

PeerRequirement PeerRequirement::ofOwnTeam(PeerRole role) {
    return ofTeam(ownTeamIdentifier(), role);
}

PeerRequirement PeerRequirement::ofTeam(const std::optional<std::string>& team, PeerRole role) {
    // An empty identifier counts as none; otherwise the text would ask for an empty subject.OU
    // instead of reporting the missing team.
    if (!team || team->empty()) {
        throw missingTeam(role);
    }
    std::string text = textFor(*team);
    try {
        return PeerRequirement(platform::sec::Requirement::compile(text));
    } catch (const platform::sec::SecError&) {
        throw TransportError(TransportError::Case::internalFailure,
                             "Security requirement could not be created; textual representation: " + text);
    }
}

std::string PeerRequirement::textFor(const std::string& team) {
    // For team "TEAM1" the text ends in subject.OU = "TEAM1": the certificate chain must lead to
    // Apple's root and the leaf must name the team.
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
}

bool PeerRequirement::isSatisfiedBy(const platform::sec::Code& code) const {
    // Any status other than success counts as unmet, including one that reports that the check
    // could not be made.
    return code.checkValidity(&requirement_) == platform::sec::status::success;
}

std::shared_ptr<const platform::sec::Code> PeerRequirement::checkedCodeOf(
    const platform::xpc::PeerProcess& peer) const {
    try {
        auto code = platform::sec::Code::forProcess(peer.pidFd(), peer.pid());
        return isSatisfiedBy(*code) ? code : nullptr;
    } catch (const platform::sec::SecError&) {
        // It has gone, or may not be looked at: no code to be had does not pass.
        return nullptr;
    }
}

bool PeerRequirement::isStillSatisfiedBy(const platform::sec::Code& code) const {
    return code.checkImage(&requirement_) == platform::sec::status::success;
}

}  // namespace transport
