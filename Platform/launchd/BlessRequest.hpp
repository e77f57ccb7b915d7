#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::launchd {

// A bless: an app asks launchd to install the privileged helper tool that its bundle carries as a job of
// the system domain. One request line, one answer line, on launchd's bless socket (BlessChannel.hpp).
//
// The request names only what the app wants: the domain, the helper's label and the authorization it
// made. Who asks is not part of it: launchd takes the requester from the connection (its pinned peer
// process, SO_PEERPIDFD, confirmed as the writer of the request line) and reads that process's program
// and bundle itself, as root. The authorization is the app's own token (Authorization.hpp); launchd
// trusts nothing in it, asks for an administrator's approval for every bless and remembers nothing.
//
//   request:  "bless" SP DOMAIN SP LABEL SP AUTHORIZATION LF
//   answer:   "ok" LF   |   "error" SP CODE SP MESSAGE LF
//
// DOMAIN is "system", the only domain there is to bless into. LABEL is a plain name: not empty, not "."
// or "..", no "/", no space and no control byte. AUTHORIZATION is the authorization's external form, 64
// lower-case hexadecimal digits. CODE is a decimal number from BlessErrorCode (or a later one, which a
// client treats as any other failure); MESSAGE is one line that says why, for people and logs.
//
// launchd serves bless requests one at a time, in order of arrival, each within a time limit; an
// approval that is not answered within kApprovalTimeout counts as denied, and a requester that goes away
// ends its own request. A request that is not well formed is answered with invalidRequest.
struct BlessRequest {
    std::string domain;
    std::string label;
    std::string authorization;

    // The line without its line feed; longer requests are refused by both ends.
    static constexpr std::size_t kMaximumLine = 4096;
    static constexpr std::size_t kAuthorizationDigits = 64;

    bool isWellFormed() const;
    std::string encode() const;
    // Nothing for a line that is not a well-formed request.
    static std::optional<BlessRequest> decode(std::string_view line);

    bool operator==(const BlessRequest&) const = default;
};

// The one domain of the stand-in: the system's jobs, which run as root.
inline constexpr const char* kSystemDomain = "system";

// Why a bless failed. The numbers are chosen so that the app's texts name the true reason: 2 is the
// administrator's answer and 4 the pairing of app and helper, which the app shows as such; every other
// code is "could not install". (ServiceManagement itself numbers differently; these are the stand-in's.)
enum class BlessErrorCode : int {
    // launchd could not finish: copying the helper, writing its job file or loading the job failed, or the
    // answer could not be had (a client reports an unreachable launchd so).
    internalFailure = 1,
    // The administrator's approval was denied, cancelled or not given within kApprovalTimeout; or the
    // request came without an authorization.
    approvalDenied = 2,
    // The requesting program: not signed, its signature does not verify, it does not run hardened, it
    // does not lie in an app bundle (Contents/MacOS/NAME), or its bundle's Info.plist is not the one its
    // signature seals; or the request line was written by another process than the one that connected.
    requesterInvalid = 3,
    // App and helper do not satisfy each other's requirements: the helper fails the requirement under
    // SMPrivilegedExecutables -> LABEL in the app's Info.plist, or the app fails every requirement in the
    // helper's embedded SMAuthorizedClients. A missing or unreadable requirement fails too.
    requirementsNotSatisfied = 4,
    // No helper at Contents/Library/LaunchServices/LABEL in the requester's bundle, not a regular file,
    // not validly signed, or changed in the bundle while the bless went on.
    helperInvalid = 5,
    // The request is not well formed, or names a domain other than the system domain.
    invalidRequest = 6,
    // The helper carries no embedded launchd list.
    launchdListMissing = 8,
    // Too many requests wait in launchd's queue. (A connection over its account's share of launchd's
    // connections is closed without an answer.)
    tooManyRequests = 9,
    // The helper's embedded launchd list cannot be read, or is no job for LABEL (another label, no Mach
    // service).
    launchdListUnreadable = 10,
};

// How long launchd waits for an administrator's answer before it counts the bless as denied.
inline constexpr int kApprovalTimeoutSeconds = 5 * 60;

// launchd's answer: success (code 0), or the code of the failure with its message.
struct BlessReply {
    int code = 0;
    std::string message;

    bool ok() const { return code == 0; }
    static BlessReply failure(BlessErrorCode code, std::string message) {
        return {static_cast<int>(code), std::move(message)};
    }

    std::string encode() const;
    // Nothing for a line that is no answer: anything but "ok", or "error" with a code that is not a
    // positive decimal number of at most nine digits.
    static std::optional<BlessReply> decode(std::string_view line);

    bool operator==(const BlessReply&) const = default;
};

}  // namespace platform::launchd
