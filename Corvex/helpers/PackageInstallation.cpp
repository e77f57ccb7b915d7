#include "Corvex/helpers/PackageInstallation.hpp"

#include "Platform/ProcessInfo.hpp"

std::string packageCopyParentFolder() {
    if (platform::process::runsAsRoot()) {
        return platform::fs::kSystemTemporaryFolder;
    }
    return platform::fs::temporaryDirectory().path();
}

void removeAbandonedPackageCopies() {
    try {
        platform::fs::PrivateCopy::removeAbandoned(packageCopyParentFolder(), kPackageCopyFolderPrefix);
    } catch (const platform::Error&) {
        // An account without a usable temporary folder has no copies there either.
    }
}
