#include "Lantrel/Helpers/DMGManager.hpp"

#include "Platform/Console.hpp"
#include "Platform/Error.hpp"
#include "Platform/Subprocess.hpp"

namespace DMGManager {

void unmount() {
    try {
        // Dropped at once: the child runs on without us, and whoever takes it over when the app has
        // ended reaps it.
        platform::Subprocess::launch("/bin/bash", {"-c", "sleep 2 && hdiutil detach /Volumes/Lantrel"});
    } catch (const platform::Error& error) {
        platform::console::printLine("Failed to unmount DMG: " + error.description());
    }
}

}  // namespace DMGManager
