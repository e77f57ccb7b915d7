#pragma once

// Headline texts of the progress page that are named once and shared.
struct PhaseDescription {
    static constexpr const char* CleaningUp = "Cleaning up";
};
