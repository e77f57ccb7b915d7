#pragma once

#include <array>
#include <optional>
#include <string>

#include "Lantrel/ExecutionPhase.hpp"

namespace tarn::test {

// The phases by the names they have in the code, in their order, for lines that tests print and read.
inline constexpr std::array<const char*, 8> kPhaseNames = {
    "Preparing", "Downloading", "Installing", "StartingApp", "Error", "Stopped", "CleaningUp", "Done"};

inline std::string nameOf(ExecutionPhase phase) {
    return kPhaseNames.at(static_cast<std::size_t>(phase));
}

inline std::optional<ExecutionPhase> phaseNamed(const std::string& name) {
    for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
        if (name == kPhaseNames[i]) {
            return static_cast<ExecutionPhase>(i);
        }
    }
    return std::nullopt;
}

}  // namespace tarn::test
