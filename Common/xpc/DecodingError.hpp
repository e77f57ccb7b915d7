#pragma once

#include "Common/xpc/Coding.hpp"
#include "Platform/Error.hpp"

#include <string>

namespace transport {

// A value that does not match the type it is decoded as. It names where in the tree the reading
// stopped and why.
class DecodingError : public platform::Error {
  public:
    enum class Case { typeMismatch, keyNotFound, dataCorrupted };

    static DecodingError typeMismatch(CodingPath path, std::string debugDescription);
    // "Key not found: " followed by the key; the path is that of the dictionary that lacks it.
    static DecodingError keyNotFound(CodingPath path, const std::string& key);
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription);

    Case errorCase() const { return case_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    // The platform's texts for unreadable data.
    std::string localizedDescription() const override;
    std::string typeName() const override { return "DecodingError"; }
    // "Key not found: x (coding path: __route)"
    std::string description() const override;
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<DecodingError>(*this);
    }

  private:
    DecodingError(Case errorCase, CodingPath path, std::string debugDescription);

    Case case_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

}  // namespace transport
