#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of capture group 1 of the pattern's first match in the text, or nothing when the pattern
// does not match. A pattern that does not compile prints "Invalid regex: " and the reason on standard
// output and gives nothing.
std::optional<std::string> captureGroup(std::string_view text, std::string_view pattern);
