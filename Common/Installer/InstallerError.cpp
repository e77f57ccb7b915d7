/*
 * Names the cases through a switch, so the order of the enumerators does not matter here.
 */
#include "Common/Installer/InstallerError.hpp"

std::string InstallerError::caseName() const {
    switch (errorCase()) {
        case Case::fileNotFoundError:
            return "fileNotFoundError";
        case Case::invalidChecksum:
            return "invalidChecksum";
        case Case::installPKGError:
            return "installPKGError";
    }
    // Reached only by a value that is none of the three enumerators.
    return "unknown";
}
