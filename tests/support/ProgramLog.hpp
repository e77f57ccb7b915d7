#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

namespace tarn::test {

// The test program's own log file, written by its process logger (ProgramLogger.cpp). The first call
// of instance() points HOME at a fresh folder with a Logs folder, which must happen before the logger
// is first used, so that what the code under test logs can be read back.
class ProgramLog {
  public:
    static ProgramLog& instance();

    // How much has been logged so far: a mark for entriesSince.
    std::size_t mark() const;
    // The entries logged after the mark, each without its date: "INFO: text", "ERROR: text".
    std::vector<std::string> entriesSince(std::size_t mark) const;

  private:
    ProgramLog();

    TempDir home_{"tarn-home"};
};

}  // namespace tarn::test
