/*
 * Sends a message to syslog under the user facility, copying it first because syslog needs a
 * NUL-terminated string.
 */
#include "Platform/SystemLog.hpp"

#include <syslog.h>
#include <string>

namespace platform::systemlog {

void write(Level level, std::string_view message) {
    const int priority = LOG_USER | (level == Level::error ? LOG_ERR : LOG_INFO);
    const std::string text(message);
    syslog(priority, "%s", text.c_str());
}

}  // namespace platform::systemlog
