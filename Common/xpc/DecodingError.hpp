#pragma once

#include "Common/xpc/CodingError.hpp"

#include <string>

namespace transport {

// A value that does not match the type it is decoded as.
class DecodingError : public CodingError {
  public:
    enum class Case { typeMismatch, keyNotFound, dataCorrupted };

    static DecodingError typeMismatch(CodingPath path, std::string debugDescription);
    // "Key not found: " followed by the key; the path is that of the dictionary that lacks it.
    static DecodingError keyNotFound(CodingPath path, const std::string& key);
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription);

    Case errorCase() const { return case_; }

    // The platform's texts for unreadable data.
    std::string localizedDescription() const override;
    std::string typeName() const override { return "DecodingError"; }
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<DecodingError>(*this);
    }

  private:
    DecodingError(Case errorCase, CodingPath path, std::string debugDescription)
        : CodingError(std::move(path), std::move(debugDescription)), case_(errorCase) {}

    Case case_;
};

}  // namespace transport
