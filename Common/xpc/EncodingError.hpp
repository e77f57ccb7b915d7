#pragma once

#include "Common/xpc/Coding.hpp"
#include "Platform/Error.hpp"

#include <string>

namespace transport {

// A value that cannot be turned into an XPC object, such as one that puts nothing into its encoder.
class EncodingError : public platform::Error {
  public:
    EncodingError(CodingPath path, std::string debugDescription);

    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    std::string localizedDescription() const override;
    std::string typeName() const override { return "EncodingError"; }
    std::string description() const override;
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<EncodingError>(*this);
    }

  private:
    CodingPath codingPath_;
    std::string debugDescription_;
};

}  // namespace transport
