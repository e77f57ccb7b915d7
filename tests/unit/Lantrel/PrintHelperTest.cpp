#include "Lantrel/Helpers/PrintHelper.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "Common/Installer/InstallerError.hpp"
#include "Common/JsonError.hpp"
#include "Common/SettingsError.hpp"
#include "Common/XPCHelper.hpp"
#include "Common/http/NetworkError.hpp"
#include "Common/xpc/TransportError.hpp"
#include "Lantrel/Helpers/AuthError.hpp"
#include "Lantrel/PhaseError.hpp"

namespace {

std::string generic(const std::string& type, int caseNumber) {
    return "The operation couldn\u2019t be completed. (" + type + " error " + std::to_string(caseNumber) +
           ".)";
}

}  // namespace

TEST(PrintHelperTest, EachKnownErrorGivesItsTextAndEveryOtherItsDescription) {
    const XPCActionError mismatch = XPCActionError::InvalidChecksum("Expected: a, Got: b");
    struct Case {
        std::shared_ptr<const platform::Error> error;
        std::string text;
    } cases[] = {
        {NetworkError::requestFailed("Got 404").clone(), "Got 404"},
        {NetworkError::invalidData("No length").clone(), "No length"},
        // The cases without a text fall through to the description, as an unknown type does.
        {NetworkError::invalidURL().clone(), generic("NetworkError", 2)},
        {NetworkError::InvalidBuffer().clone(), generic("NetworkError", 3)},
        {NetworkError::BufferWrite().clone(), generic("NetworkError", 4)},
        {XPCActionError::InstallPKGError("Installation failed", "installer: disk full").clone(),
         "Installation failed\ninstaller: disk full"},
        {XPCActionError::InstallPKGError("Installation failed", "").clone(), "Installation failed\n"},
        {XPCActionError::MissingChecksum("Invalid checksum: empty").clone(), "Invalid checksum: empty"},
        {XPCActionError::MissingLocation("PKG location is empty").clone(), "PKG location is empty"},
        {XPCActionError::FileNotFoundError("PKG file does not exist at the location").clone(),
         "PKG file does not exist at the location"},
        {mismatch.clone(), "Expected: a, Got: b"},
        {AuthError::Unauthorized("Authorization not acquired.").clone(), "Authorization not acquired."},
        {AuthError::PlistError("Plist signature is invalid").clone(), "Plist signature is invalid"},
        {AuthError::BlessError("Unable to install helper tool").clone(), "Unable to install helper tool"},
        {SettingsError(SettingsError::Case::UnableToFindSettings).clone(), "Unable to find settings file"},
        {SettingsError(SettingsError::Case::MissingBaseURL).clone(), "Missing base url in settings"},
        {SettingsError(SettingsError::Case::MultipleInstallers).clone(), "Multiple installers are running"},
        {JsonError(JsonError::Case::KeyNotFound, "Key 'download' not found").clone(),
         "Key 'download' not found"},
        {JsonError(JsonError::Case::DataCorrupted, "").clone(), ""},
        {PhaseError(PhaseError::Case::InvalidChecksum).clone(), "Checksum of file is invalid"},
        // The download's checksum failure shows its description, not the digest it carries.
        {InstallerError::invalidChecksum("9f86d081884c7d65").clone(), generic("InstallerError", 1)},
        {platform::NSError("CustomHttpClient", 0, "All request strategies failed.").clone(),
         "All request strategies failed."},
        // A helper's error on a route that declares none arrives as the transport's, and shows as such.
        {transport::TransportError::handlerError(transport::HandlerFailure::wrap(mismatch)).clone(),
         generic("TransportError", 12)},
        {transport::TransportError(transport::TransportError::Case::insecure).clone(),
         generic("TransportError", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error->typeName() + " " + c.error->description());
        EXPECT_EQ(PrintHelper::fromError(*c.error), c.text);
    }
}

TEST(PrintHelperTest, AThrownValueOfAnyKindGivesAText) {
    EXPECT_EQ(PrintHelper::fromError(std::make_exception_ptr(PhaseError(PhaseError::Case::InvalidChecksum))),
              "Checksum of file is invalid");
    EXPECT_EQ(PrintHelper::fromError(std::make_exception_ptr(std::runtime_error("out of space"))),
              "out of space");
    EXPECT_EQ(PrintHelper::fromError(std::make_exception_ptr(42)),
              "The operation couldn\u2019t be completed.");
    EXPECT_EQ(PrintHelper::fromError(std::exception_ptr()), "The operation couldn\u2019t be completed.");
}
