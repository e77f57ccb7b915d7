#pragma once

#include <optional>

#include "Approval.hpp"
#include "Platform/launchd/BlessRequest.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace launchd {

// One bless to work on: the request, its requester as the connection pinned it (the process that wrote
// the request line), and that connection, which ends when the requester goes away.
struct BlessJob {
    platform::launchd::BlessRequest request;
    platform::xpc::PeerProcess requester;
    int connection = -1;
};

// Everything a bless does before its job is loaded, as root, from launchd's own look at the requester:
//   1. its program, read through /proc as it runs, is validly signed and runs hardened, and lies at
//      Contents/MacOS/NAME of an app bundle;
//   2. the helper at Contents/Library/LaunchServices/LABEL of that bundle is opened once and copied into
//      a file of root's alone; every check reads that copy, and it is what gets installed: it must be
//      validly signed and satisfy the requirement under SMPrivilegedExecutables -> LABEL in the bundle's
//      Info.plist;
//   3. the app satisfies a requirement of the helper's embedded SMAuthorizedClients, and the helper's
//      embedded launchd list is a job for LABEL that runs the blessed helper;
//   4. an administrator approves it for the requester's account;
//   5. the helper in the bundle is still the file that was copied; the copy is installed hardened as
//      /Library/PrivilegedHelperTools/LABEL, and the launchd list written as
//      /Library/LaunchDaemons/LABEL.plist.
// Nothing is read through a link in the bundle. Returns the answer: success once both files are in
// place (the job is then to be loaded), or the failure with its code and why. Nothing when the requester
// went away first: then nothing is installed and nobody is answered.
std::optional<platform::launchd::BlessReply> performBless(const BlessJob& job,
                                                          const ApprovalSettings& approval);

}  // namespace launchd
