/*
 * Answers questions about a process whose descriptor the asker sends along. The StrangerSocket
 * hands each whole question to answer, which checks its form, has lookAt examine the process and
 * sends the encoded result back on the same connection.
 */
#include "CodeAuthorityServer.hpp"

#include "PeerAnswer.hpp"
#include "Platform/launchd/JobError.hpp"
#include "Platform/sec/CodeAuthority.hpp"
#include "Platform/sec/PinnedProcess.hpp"

namespace launchd {
namespace {

using platform::sec::CodeAuthority;

// launchd's look at the process: the file it runs and whether it runs it hardened, each confirmed with the
// descriptor.
CodeAuthority::Answer lookAt(int pidFd) {
    CodeAuthority::Answer answer;
    try {
        auto process = platform::sec::PinnedProcess::ofDescriptor(pidFd);
        answer.path = process.executablePath();
        answer.identity = process.executableIdentity();
        answer.hardened = process.runsHardened();
    } catch (const platform::sec::SecError& error) {
        // Drops what was filled in before the failure, so an answer with an error status carries
        // no path or identity from a half-finished look.
        answer = {};
        answer.status = error.status();
    }
    return answer;
}

}  // namespace

CodeAuthorityServer::CodeAuthorityServer() {
    try {
        socket_ = std::make_unique<platform::StrangerSocket>(
            "launchd: code authority", CodeAuthority::kSocketName, CodeAuthority::kRendezvous, kLimits, 1,
            [this](platform::StrangerSocket::Request question) { answer(question); });
    } catch (const platform::Error& error) {
        throw platform::launchd::JobError("Cannot listen for code questions: " +
                                          error.localizedDescription());
    }
}

void CodeAuthorityServer::answer(const platform::StrangerSocket::Request& question) {
    // The line arrives without the last character of kRequest, so that is cut off before
    // comparing.
    std::string_view expected = CodeAuthority::kRequest.substr(0, CodeAuthority::kRequest.size() - 1);
    // Exactly one descriptor is required, so it is plain which process is meant.
    if (question.line != expected || question.descriptors.size() != 1) {
        socket_->refuse(question.pass.account(), "a malformed question");
        return;
    }
    answerPeer(question.socket, lookAt(question.descriptors.front().get()).encode());
}

}  // namespace launchd
