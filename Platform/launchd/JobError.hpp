#pragma once

#include <memory>
#include <string>

#include "Platform/Error.hpp"

namespace platform::launchd {

// Why launchd refused a job file or a request. The message is what launchctl shows its caller.
class JobError : public Error {
  public:
    explicit JobError(std::string message) : message_(std::move(message)) {}

    std::string localizedDescription() const override { return message_; }
    std::string typeName() const override { return "JobError"; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<JobError>(*this); }

  private:
    std::string message_;
};

}  // namespace platform::launchd
