#pragma once

#include <string>

#include "Platform/Error.hpp"

namespace platform::xpc {

// Failures of the socket channel beneath XPC connections. The receiving side never hands them to a
// caller: a malformed frame closes its connection, which then reports the platform's error objects.
class ChannelError : public Error {
  public:
    enum class Case {
        malformedFrame,      // bytes from a peer that are not a valid frame
        unsendableMessage,   // a message that cannot be put in a frame
        invalidServiceName,  // a Mach service name that is not a plain name
        insecureRendezvous,  // a rendezvous folder that others than its owner can write
        serviceInUse,        // another listener serves the name
        socketFailure,       // the operating system refused a socket operation
    };

    ChannelError(Case errorCase, std::string text) : case_(errorCase), text_(std::move(text)) {}

    Case errorCase() const { return case_; }
    std::string localizedDescription() const override { return text_; }
    std::string typeName() const override { return "ChannelError"; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<ChannelError>(*this); }

  private:
    Case case_;
    std::string text_;
};

// A socketFailure that names the operation and the system's reason for errno.
ChannelError socketFailure(const std::string& operation, int err);

}  // namespace platform::xpc
