#pragma once

// The privileged helper's launchd label: its job, its Mach service and its file name once blessed.
inline constexpr const char* kHelperToolLabel = TARN_HELPER_LABEL;
