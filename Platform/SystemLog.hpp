#pragma once

#include <string_view>

namespace platform::systemlog {

enum class Level { info, error };

// Hands one message to the system log. The message is passed as data, never as a format, so "%" and
// line feeds reach the log unchanged.
void write(Level level, std::string_view message);

}  // namespace platform::systemlog
