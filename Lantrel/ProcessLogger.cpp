#include "Common/Logger.hpp"

// The app's process-wide logger, which the core writes to. Kept out of lantrel_core, so that test
// programs link a logger of their own.
Logger& logger() {
    // Never destroyed: report tasks and the install sequence may still log while the process ends.
    static Logger* instance = new Logger(Logger::getLogger("Lantrel.log"));
    return *instance;
}
