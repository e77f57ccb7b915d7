/*
 * Sends entries straight to the system log and holds no state, so one instance can serve several
 * process names.
 */
#pragma once

#include "Common/AppLogger.hpp"

// The system-log output of the process logger.
class ConsoleLogger : public AppLogger {
public:
    void info(std::string_view processName, std::string_view text) const override;
    void error(std::string_view processName, std::string_view text) const override;
    void error(std::string_view processName, const platform::Error& error) const override;
};
