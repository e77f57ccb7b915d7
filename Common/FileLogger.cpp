#include "Common/FileLogger.hpp"

#include <chrono>

#include "Platform/Console.hpp"
#include "Platform/DateFormat.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/SystemLog.hpp"

FileLogger::FileLogger(platform::Url logFilePath) : logFilePath(std::move(logFilePath)) {
    platform::fs::ensureFileExists(this->logFilePath.path());
}

void FileLogger::info(std::string_view processName, std::string_view text) const {
    append(LogLevel::info, processName, text);
}

void FileLogger::error(std::string_view processName, std::string_view text) const {
    append(LogLevel::error, processName, text);
}

void FileLogger::error(std::string_view processName, const platform::Error& error) const {
    append(LogLevel::error, processName, error.localizedDescription());
}

void FileLogger::append(LogLevel level, std::string_view processName, std::string_view text) const {
    const std::string message = logMessage(level, processName, text);
    if (!platform::fs::ensureFileExists(logFilePath.path())) {
        // No file and none can be made (its folder is missing): keep the entry in the system log.
        platform::systemlog::write(level, message);
        return;
    }
    writeLogEntry(message);
}

void FileLogger::writeLogEntry(const std::string& message) const {
    // The bracket before the date is never closed; readers of older logs expect exactly this form.
    std::string line = "[";
    line += platform::date::mediumDateTime(std::chrono::system_clock::now());
    line += " - ";
    line += message;
    line += '\n';
    try {
        platform::fs::appendToFile(logFilePath.path(), line);
    } catch (const platform::Error& error) {
        platform::console::printLine("Error writing to log file: " + error.description());
    }
}
