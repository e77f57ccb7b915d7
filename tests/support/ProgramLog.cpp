/*
 * Gives the test program a HOME of its own and reads its log file back in slices: a test takes a
 * mark, runs code that logs, then passes the mark to entriesSince to get what was appended.
 */
#include "tests/support/ProgramLog.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tarn::test {
namespace {

constexpr const char* kLogFile = "Library/Logs/Tests.log";

}  // namespace

ProgramLog::ProgramLog() {
    std::filesystem::create_directories(home_.path() / "Library/Logs");
    setenv("HOME", home_.path().c_str(), 1);
}

ProgramLog& ProgramLog::instance() {
    static ProgramLog log;
    return log;
}

std::size_t ProgramLog::mark() const {
    // The mark is a size in bytes; a log file that does not exist yet counts as 0, so a later read
    // starts at its beginning.
    std::error_code error;
    auto size = std::filesystem::file_size(home_ / kLogFile, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> ProgramLog::entriesSince(std::size_t mark) const {
    std::string text = std::filesystem::exists(home_ / kLogFile) ? readFile(home_ / kLogFile) : "";
    // substr throws when it starts past the end, so a mark beyond the text is clamped and yields
    // no entries.
    std::istringstream lines(text.substr(std::min(mark, text.size())));
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
        // "[date - [process] LEVEL: text": the entry starts after the process name's bracket.
        std::size_t start = line.find("] ");
        entries.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    return entries;
}

}  // namespace tarn::test
