/*
 * Formats an entry with logMessage and writes it to the system log; an error value first becomes
 * its localized description and then takes the text route.
 */
#include "Common/ConsoleLogger.hpp"

#include "Platform/SystemLog.hpp"

void ConsoleLogger::info(std::string_view processName, std::string_view text) const {
    // The level is passed twice, once for the label inside the text and once for the log's own
    // level.
    platform::systemlog::write(LogLevel::info, logMessage(LogLevel::info, processName, text));
}

void ConsoleLogger::error(std::string_view processName, std::string_view text) const {
    platform::systemlog::write(LogLevel::error, logMessage(LogLevel::error, processName, text));
}

void ConsoleLogger::error(std::string_view processName, const platform::Error& error) const {
    this->error(processName, error.localizedDescription());
}
