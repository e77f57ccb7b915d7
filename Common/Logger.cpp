/*
 * Writes each entry to the log file, and before that to the console logger when enableConsole is
 * set, both under the same process name. getLogger copies out the cached instance, which build
 * sets up on the first call from the process name, the Logs path and the argument count.
 */
#include "Common/Logger.hpp"

#include "Platform/FileManager.hpp"
#include "Platform/ProcessInfo.hpp"

Logger::Logger(FileLogger fileLogger, ConsoleLogger consoleLog, std::string procName, bool enableConsole)
    : fileLogger(std::move(fileLogger)),
      consoleLog(consoleLog),
      procName(std::move(procName)),
      enableConsole(enableConsole) {}

Logger Logger::getLogger(const std::optional<std::string>& fileName) {
    return logger(fileName);
}

const Logger& Logger::logger(const std::optional<std::string>& fileName) {
    // A function-local static is built exactly once, even when first reached from several threads.
    static const Logger cached = build(fileName);
    return cached;
}

Logger Logger::build(const std::optional<std::string>& fileName) {
    // The name serves twice: as the label on every entry and, with ".log" added, as the default
    // file name. A file name given by the caller is used as it stands, with no extension added.
    std::string name = platform::process::processName();
    platform::Url path =
        platform::fs::libraryDirectory().appendingPathComponent("Logs").appendingPathComponent(
            fileName.value_or(name + ".log"));
    // The program path counts: one real argument (the helper's "--install") turns the console on.
    bool console = platform::process::arguments().size() >= 2;
    // The name can be moved here because the path was already made from it and no other argument
    // reads it.
    return Logger(FileLogger(std::move(path)), ConsoleLogger(), std::move(name), console);
}

void Logger::info(std::string_view text) const {
    if (enableConsole) {
        consoleLog.info(procName, text);
    }
    fileLogger.info(procName, text);
}

void Logger::error(std::string_view text) const {
    if (enableConsole) {
        consoleLog.error(procName, text);
    }
    fileLogger.error(procName, text);
}

void Logger::error(const platform::Error& error) const {
    if (enableConsole) {
        consoleLog.error(procName, error);
    }
    fileLogger.error(procName, error);
}
