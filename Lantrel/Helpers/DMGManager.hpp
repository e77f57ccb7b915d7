#pragma once

// Removes the app's own installer disk image once the installation is over.
namespace DMGManager {

// Starts a shell that waits two seconds, so that the app has ended by then, and detaches
// "/Volumes/Lantrel"; returns at once and never learns how the detach went. The shell outlives the app.
// When the shell cannot be started, one line "Failed to unmount DMG: " and the error goes to standard
// output, and the caller goes on.
void unmount();

}  // namespace DMGManager
