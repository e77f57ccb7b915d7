#include "Corvex/helpers/PackageInstallation.hpp"

#include "Platform/ProcessInfo.hpp"

std::string packageCopyParentFolder() {
    if (platform::process::runsAsRoot()) {
        return platform::fs::kSystemTemporaryFolder;
    }
    return platform::fs::temporaryDirectory().path();
}
