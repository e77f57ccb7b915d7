/*
 * Builds the three kinds of decoding failure through named factories, since the constructor is
 * private, and gives each a general text for users. The detailed reason and path stay in the base
 * class.
 */
#include "Common/xpc/DecodingError.hpp"

namespace transport {

DecodingError DecodingError::typeMismatch(CodingPath path, std::string debugDescription) {
    return DecodingError(Case::typeMismatch, std::move(path), std::move(debugDescription));
}

DecodingError DecodingError::keyNotFound(CodingPath path, const std::string& key) {
    return DecodingError(Case::keyNotFound, std::move(path), "Key not found: " + key);
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string debugDescription) {
    return DecodingError(Case::dataCorrupted, std::move(path), std::move(debugDescription));
}

std::string DecodingError::localizedDescription() const {
    // Type mismatches and corrupted data share the second text; only a missing key has its own.
    if (case_ == Case::keyNotFound) {
        return "The data couldn\u2019t be read because it is missing.";
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

}  // namespace transport
