/*
 * Gives an encoding failure two texts: a fixed sentence that tells nothing of the cause, and a
 * description that joins the debug text and the coding path.
 */
#include "Common/xpc/EncodingError.hpp"

namespace transport {

EncodingError::EncodingError(CodingPath path, std::string debugDescription)
    : codingPath_(std::move(path)), debugDescription_(std::move(debugDescription)) {}

std::string EncodingError::localizedDescription() const {
    return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
}

std::string EncodingError::description() const {
    return debugDescription_ + " (coding path: " + codingPathText(codingPath_) + ")";
}

}  // namespace transport
