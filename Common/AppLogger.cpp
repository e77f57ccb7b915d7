/*
 * Builds the entry text shared by the log outputs; a level other than info is labelled ERROR.
 */
#include "Common/AppLogger.hpp"

std::string logMessage(LogLevel level, std::string_view processName, std::string_view text) {
    std::string message = "[";
    message += processName;
    message += level == LogLevel::info ? "] INFO: " : "] ERROR: ";
    message += text;
    return message;
}
