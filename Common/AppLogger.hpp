#pragma once

#include <string>
#include <string_view>

#include "Platform/Error.hpp"
#include "Platform/SystemLog.hpp"

// The levels of the system log are the logger's own.
using LogLevel = platform::systemlog::Level;

// One output of the process logger. An entry is "[" + process name + "] INFO: " (or "] ERROR: ") + the
// text; an error value is logged by its localized description.
class AppLogger {
  public:
    virtual ~AppLogger() = default;

    virtual void info(std::string_view processName, std::string_view text) const = 0;
    virtual void error(std::string_view processName, std::string_view text) const = 0;
    virtual void error(std::string_view processName, const platform::Error& error) const = 0;

  protected:
    AppLogger() = default;
    AppLogger(const AppLogger&) = default;
    AppLogger& operator=(const AppLogger&) = default;
};

// The entry's message without any date: what the system log receives. An entry may span several lines,
// but none that it continues onto may pass for the start of an entry, whatever the texts hold: every
// line break (LF, CR, CR LF, U+0085, U+2028, U+2029) becomes a line feed and an indent.
std::string logMessage(LogLevel level, std::string_view processName, std::string_view text);
