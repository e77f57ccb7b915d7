#include "Common/Logger.hpp"

// The test programs' process-wide logger, as each program of the system defines its own.
Logger& logger() {
    static Logger instance = Logger::getLogger("Tests.log");
    return instance;
}
