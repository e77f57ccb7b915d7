#pragma once

#include <exception>
#include <string>

#include "Platform/Error.hpp"

// The one place that turns an error of the install sequence into the text the user reads; the same text
// is logged and reported. It knows the system's own error types that can end the sequence and falls back
// to the error's localized description for every other one.
namespace PrintHelper {

std::string fromError(const platform::Error& error);
// Any thrown value: the system's errors as above, another exception by its own message, anything else
// by a generic text. Never throws.
std::string fromError(const std::exception_ptr& error);

}  // namespace PrintHelper
