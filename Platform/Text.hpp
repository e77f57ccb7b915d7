#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Whether the bytes decode as UTF-8 text, as the platform's string decoding decides it.
bool isValidUTF8(std::string_view bytes);

// The text without leading and trailing characters of the platform's control-character set: the
// Unicode general categories Cc and Cf (so a terminating NUL or line feed goes, and so does a
// zero-width space or byte-order mark).
std::string trimmingControlCharacters(std::string_view text);

// The text without leading and trailing white space and line breaks, in the platform's sense: every
// Unicode space separator, line and paragraph separator, the controls U+0009 to U+000D and U+0085.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// The pieces between the separators, in order, empty ones included: "a::b" gives "a", "" and "b", and ""
// gives one empty piece.
std::vector<std::string> components(std::string_view text, char separator);

}  // namespace platform::text
