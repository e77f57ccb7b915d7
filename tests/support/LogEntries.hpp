#pragma once

#include <string>
#include <vector>

namespace tarn::test {

// The entries of a program's log file, each without its date: "[NAME] INFO: text".
std::vector<std::string> logEntriesOf(const std::string& logText);

}  // namespace tarn::test
