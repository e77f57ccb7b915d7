#pragma once

#include "Common/xpc/Coding.hpp"
#include "Platform/Error.hpp"

#include <string>

namespace transport {

// What the coder's failures share: where in the tree the coding stopped and why.
class CodingError : public platform::Error {
  public:
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    // "Key not found: x (coding path: __route)"
    std::string description() const override {
        return debugDescription_ + " (coding path: " + codingPathText(codingPath_) + ")";
    }

  protected:
    CodingError(CodingPath path, std::string debugDescription)
        : codingPath_(std::move(path)), debugDescription_(std::move(debugDescription)) {}

  private:
    CodingPath codingPath_;
    std::string debugDescription_;
};

}  // namespace transport
