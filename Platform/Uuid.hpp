#pragma once

#include <string>
#include <string_view>

namespace platform::uuid {

// A new random (version 4) identifier in its canonical text form: upper-case hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string newUuidString();

// Whether a text is a UUID in the 8-4-4-4-12 form (hexadecimal digits of either case).
bool isUuidText(std::string_view text);

}  // namespace platform::uuid
