#pragma once

#include "Common/xpc/CodingError.hpp"

#include <string>

namespace transport {

// A value that cannot be turned into an XPC object, such as one that puts nothing into its encoder.
class EncodingError : public CodingError {
  public:
    EncodingError(CodingPath path, std::string debugDescription)
        : CodingError(std::move(path), std::move(debugDescription)) {}

    std::string localizedDescription() const override {
        return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    }
    std::string typeName() const override { return "EncodingError"; }
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<EncodingError>(*this);
    }
};

}  // namespace transport
