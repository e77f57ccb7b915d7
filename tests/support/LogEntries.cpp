/*
 * Splits a log at its line feeds and strips the date from each line; a line without the separator
 * is kept whole.
 */
#include "tests/support/LogEntries.hpp"

#include <sstream>

namespace tarn::test {

std::vector<std::string> logEntriesOf(const std::string& logText) {
    std::vector<std::string> entries;
    std::istringstream lines(logText);
    for (std::string line; std::getline(lines, line);) {
        // "[" date " - " "[" name "] ..."
        auto dateEnd = line.find(" - [");
        // Skipping three characters drops " - " but keeps the bracket: "DATE - [APP] INFO: x"
        // becomes "[APP] INFO: x".
        entries.push_back(dateEnd == std::string::npos ? line : line.substr(dateEnd + 3));
    }
    return entries;
}

}  // namespace tarn::test
