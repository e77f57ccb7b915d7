#pragma once

#include <string_view>
#include <vector>

namespace platform::toolkit {

// The environment variables that make the window toolkit (Qt 6) load plugins, QML or compiled QML from
// places its invoker chose, or load a theme that brings in another toolkit's modules. On macOS library
// validation refuses such foreign code in a signed app; here the app drops the variables instead. The
// loader's own variables (LD_PRELOAD and its kin) are ignored already, since the app runs hardened.
const std::vector<std::string_view>& codeLoadingVariables();

// Removes every codeLoadingVariables() entry from the process's environment. The app calls it first thing
// in main, before the toolkit reads its environment and before any thread starts.
void dropCodeLoadingVariables();

}  // namespace platform::toolkit
