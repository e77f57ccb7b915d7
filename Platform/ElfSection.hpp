#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::elf {

// The bytes of the named section of an executable (64-bit little-endian ELF), as the blessing reads
// the property lists a helper carries. Nothing when the file has no such section. Throws the
// platform's file error when the file cannot be read, and its corrupt-file error (NSCocoaErrorDomain
// 259) when it is no such executable or its section table does not fit in the file.
std::optional<std::string> readSection(const std::string& path, std::string_view name);

}  // namespace platform::elf
