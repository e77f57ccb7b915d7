#pragma once

#include <string>

#include "Common/AppLogger.hpp"
#include "Platform/Url.hpp"

// The file output of the process logger: one dated entry per call, appended to the log file; an entry
// that spans several lines continues on indented ones (see logMessage). The file is opened, appended to
// and closed for every entry, so no lock and no open handle is ever held; a problem with the file never
// reaches the caller.
class FileLogger : public AppLogger {
  public:
    // Creates the file when it is missing (never its folder); a failure shows only at the first entry.
    explicit FileLogger(platform::Url logFilePath);

    void info(std::string_view processName, std::string_view text) const override;
    void error(std::string_view processName, std::string_view text) const override;
    void error(std::string_view processName, const platform::Error& error) const override;

  private:
    void append(LogLevel level, std::string_view processName, std::string_view text) const;
    void writeLogEntry(const std::string& message) const;

    platform::Url logFilePath;
};
