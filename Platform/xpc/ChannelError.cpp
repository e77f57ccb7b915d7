/*
 * Joins the operation and strerror's reason into one text, such as "bind: Permission denied".
 */
#include "Platform/xpc/ChannelError.hpp"

#include <cstring>

namespace platform::xpc {

ChannelError socketFailure(const std::string& operation, int err) {
    return ChannelError(ChannelError::Case::socketFailure, operation + ": " + std::strerror(err));
}

}  // namespace platform::xpc
