#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Common/ConsoleLogger.hpp"
#include "Common/FileLogger.hpp"

// The process logger: every entry goes to the system log first when the process was started with at
// least one argument, then to the program's log file in ~/Library/Logs. A plain value; every copy
// writes to the same file. Logging never fails its caller.
class Logger {
public:
    Logger(FileLogger fileLogger, ConsoleLogger consoleLog, std::string procName, bool enableConsole);

    // The process's logger, built on the first call from the given log file name and returned by every
    // later call whatever name it is given. Safe to call first from several threads at once: exactly one
    // logger is built. Without a name the file is named after the process.
    static Logger getLogger(const std::optional<std::string>& fileName = std::nullopt);

    void info(std::string_view text) const;
    void error(std::string_view text) const;
    void error(const platform::Error& error) const;

private:
    static Logger build(const std::optional<std::string>& fileName);
    // The once-only cache: filled by the first call, never changed afterwards.
    static const Logger& logger(const std::optional<std::string>& fileName);

    FileLogger fileLogger;
    ConsoleLogger consoleLog;
    std::string procName;
    bool enableConsole;
};

// The one process-wide Logger of each program, defined by the program itself ("Lantrel.log" for the
// app, "LantrelHelper.log" for the helper). The core's code writes to it.
Logger& logger();
