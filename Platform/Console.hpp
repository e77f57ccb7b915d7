#pragma once

#include <string_view>

namespace platform::console {

// Diagnostic lines: the text and a line feed, handed to the descriptor in one write so that lines from
// different threads never interleave. They bypass the logger by design.
void printLine(std::string_view text);
void printErrorLine(std::string_view text);

}  // namespace platform::console
