#pragma once

#include <string>

#include "Platform/Credentials.hpp"
#include "Platform/FileDescriptor.hpp"

namespace platform::fs {

// A root service's hands for an account it acts for: files are opened with the account's rights (its
// user, group and supplementary groups, for every folder on the path), never with the service's own, so
// that the service reads nothing the account could not read itself.
//
// Each open runs in a short-lived child process that takes on the account's credentials, opens the
// file and hands the descriptor back over a socket pair; the service's own threads never change their
// credentials. The child gives up the service's descriptors before it changes, and a process whose
// credentials changed cannot be looked into by the account.
class Deputy {
  public:
    explicit Deputy(Credentials account) : account_(std::move(account)) {}

    // Opens an existing file for reading as the account would: following links on the way (a final link
    // to a file that is not there counts as no file) but not opening a final link, and never waiting for
    // a writer should the path name a pipe. Throws the platform's read error for the path with the error
    // the account's own open met (no such file, no permission, ...); a child that cannot take on the
    // account's credentials is no permission.
    FileDescriptor openForReading(const std::string& path) const;

    const Credentials& account() const { return account_; }

  private:
    Credentials account_;
};

}  // namespace platform::fs
