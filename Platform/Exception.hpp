#pragma once

#include <string>
#include <vector>

namespace platform {

// The platform's exception object as the system uses it: a name, a reason and the call stack, one
// text per frame with the innermost frame first. It is a value handed to the error reporter, never
// thrown.
class Exception {
  public:
    // Records the call stack of the code that makes it.
    Exception(std::string name, std::string reason);
    Exception(std::string name, std::string reason, std::vector<std::string> callStackSymbols);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::vector<std::string>& callStackSymbols() const { return callStackSymbols_; }

  private:
    std::string name_;
    std::string reason_;
    std::vector<std::string> callStackSymbols_;
};

// The caller's call stack as the C++ runtime describes it, one text per frame, the caller first.
std::vector<std::string> currentCallStackSymbols();

}  // namespace platform
