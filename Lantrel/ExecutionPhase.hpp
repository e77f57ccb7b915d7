#pragma once

// The phases of an installation, as the progress page shows them. The install sequence announces
// Preparing, Downloading, Installing, CleaningUp and Error; the others are the page's own.
enum class ExecutionPhase {
    Preparing,
    Downloading,
    Installing,
    StartingApp,
    Error,
    Stopped,
    CleaningUp,
    Done
};
