/*
 * Chooses the parent folder of the private package copy by whether the process runs as root.
 */
#include "Corvex/helpers/PackageInstallation.hpp"

#include "Platform/ProcessInfo.hpp"
#include "Platform/launchd/JobDescription.hpp"

std::string packageCopyParentFolder() {
    if (platform::process::runsAsRoot()) {
        return platform::launchd::kPrivilegedHelperToolsFolder;
    }
    return platform::fs::temporaryDirectory().path();
}
