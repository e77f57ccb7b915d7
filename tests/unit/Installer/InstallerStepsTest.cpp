#include "Common/Installer/Installer.hpp"

#include "Common/FileHelper.hpp"
#include "Common/Installer/InstallerError.hpp"
#include "Common/JsonError.hpp"
#include "Common/http/NetworkError.hpp"
#include "Platform/Sha256.hpp"
#include "tests/support/DownloadFolder.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/LoopbackPorts.hpp"
#include "tests/support/LoopbackUpdateService.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

using platform::Url;
using tarn::test::thrownBy;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVersionPath = tarn::test::LoopbackUpdateService::kVersionPath;

// Gives the digest as hex text, the form in which the service sends it in the checksum header.
std::string digestOf(const std::string& bytes) {
    auto digest = platform::crypto::sha256(bytes);
    return platform::crypto::hexString(digest);
}

// An installation as a program runs it: its own home (caches folder), log file, temporary folder and
// proxy settings (none), and an installer volume whose settings name the update service.
class InstallerStepsTest : public ::testing::Test {
  protected:
    // The installer's logger needs logFile(), which reads home. That works because home is
    // declared before installer and members are initialised in declaration order.
    InstallerStepsTest()
        : installer(
              Logger(FileLogger(Url::fileURL(logFile())), ConsoleLogger(), "InstallerStepsTest", false)) {
        env.set("HOME", home.path().string());
    }

    std::string logFile() const { return (home / "installer.log").string(); }

    // Writes a settings file into the temporary volume and replaces the volume search with a
    // function that returns just this volume, so volumes mounted on the machine play no part.
    // Until this is called the installer has no base URL.
    void loadSettings(const std::string& baseUrl) {
        tarn::test::writeFile(volume / ".settings.json", "{\"ApiBaseUrl\": \"" + baseUrl + "\"}");
        Url volumeUrl = Url::fileURL(volume.path().string(), true);
        installer.settings = SettingsHelper([volumeUrl] { return std::vector<Url>{volumeUrl}; });
        installer.settings.load();
    }

    // Points the download at the test service. The checksum is absent unless a test passes one.
    VersionInfo recordFor(std::optional<std::string> checksum = std::nullopt) {
        return {"2.4.1", service.url("/TarnwickDesktop.pkg"), std::move(checksum)};
    }

    fs::path cachedPackage() const { return home / "Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg"; }

    tarn::test::TempDir home{"tarn-home"};
    tarn::test::TempDir volume{"Lantrel-volume"};  // its own name is the mount path's third component
    tarn::test::ScopedEnv env;
    tarn::test::ProxyEnvironment proxies;
    tarn::test::DownloadFolder downloads;
    tarn::test::OutputCapture output;
    tarn::test::LoopbackUpdateService service;
    Installer installer;
};

}  // namespace

TEST_F(InstallerStepsTest, VersionRecordComesFromTheBaseUrlPlusTheUpdaterPath) {
    // The base is the server's address with an empty path, so the request path seen by the service
    // is the part the installer adds.
    loadSettings(service.url(""));
    struct Case {
        int status;
        std::string body;
        std::optional<VersionInfo> record;
        std::string failure;  // the type and the start of the payload text
    } cases[] = {
        {200, R"({"version":"2.4.1","download":"https://x/p.pkg","checksum":"c"})",
         VersionInfo{"2.4.1", "https://x/p.pkg", "c"}, ""},
        {200, R"({"version":"2.4.1","download":"https://x/p.pkg","checksum":null,"size":3})",
         VersionInfo{"2.4.1", "https://x/p.pkg", std::nullopt}, ""},
        {404, R"({"version":"2.4.1","download":"https://x/p.pkg"})", std::nullopt,
         "NetworkError Unable to get version info for Tarnwick Brennock at this time: Got 404"},
        {200, "<html>busy</html>", std::nullopt, "JsonError Data Corrupted: "},
        {200, R"({"version":"2.4.1"})", std::nullopt, "JsonError Key 'download' not found: "},
        {200, R"({"checksum":"c"})", std::nullopt, "JsonError Key 'version' not found: "},
    };
    // A case with a record must return it, and a case without one must throw: a returned record
    // would differ from the empty optional.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.answerVersion(c.status, c.body);
        try {
            VersionInfo record = installer.getVersionInfo();
            EXPECT_EQ(std::optional(record), c.record);
        } catch (const platform::CaseError& error) {
            std::string failure = error.typeName() + " " + error.text();
            // Only as many characters as the expected text has are compared, so "JsonError Data
            // Corrupted: " may be followed by any detail.
            EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
            // An empty expected text matches every prefix, so the check above would let an error
            // pass in a case that should succeed; this one does not.
            EXPECT_FALSE(c.failure.empty()) << failure;
        }
    }
    // Six cases give six equal paths: one request per case, with no repeat after a failure.
    std::vector<std::string> expected(std::size(cases), kVersionPath);
    EXPECT_EQ(service.requests(), expected);
}

TEST_F(InstallerStepsTest, WithoutABaseUrlNothingIsSentAndEveryRouteFailingIsTheSummaryError) {
    // The settings have not been loaded at this point, so the base URL is missing and the step
    // fails before it contacts the service.
    auto missing = thrownBy<SettingsError>([&] { installer.getVersionInfo(); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), SettingsError::Case::MissingBaseURL);
    EXPECT_TRUE(service.requests().empty());

    // Settings are now present but lead to a port where nothing listens, which turns the failure
    // into the HTTP client's summary error.
    loadSettings("http://127.0.0.1:" + std::to_string(tarn::test::closedLoopbackPort()));
    auto unreachable = thrownBy<platform::NSError>([&] { installer.getVersionInfo(); });
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->domain(), "CustomHttpClient");
}

TEST_F(InstallerStepsTest, DownloadIsVerifiedAgainstTheHeaderChecksumOnly) {
    std::string package = tarn::test::patternBody(150000);
    service.servePackage(package, digestOf(package));
    std::vector<double> progress;
    // The record's own checksum plays no part.
    Url location = installer.downloadInstaller(recordFor("0000"), [&](double p) { progress.push_back(p); });
    EXPECT_EQ(tarn::test::readFile(location.path()), package);
    // The path must begin with the download folder: the step leaves the package there, and moving
    // it is a separate step.
    EXPECT_EQ(location.path().rfind(downloads.path().string(), 0), 0u);
    ASSERT_EQ(progress.size(), 100u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        // The values are whole percentages starting at 1: progress[0] is 1 and progress[99] is
        // 100.
        EXPECT_EQ(progress[i], static_cast<double>(i + 1));
    }
    // Neither a checksum in the record nor a progress function is needed for the download to
    // succeed.
    EXPECT_EQ(tarn::test::readFile(installer.downloadInstaller(recordFor()).path()), package);
}

TEST_F(InstallerStepsTest, AChecksumThatDiffersInAnyWayFailsAndTheFileStays) {
    std::string package = tarn::test::patternBody(1000);
    std::string digest = digestOf(package);
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The served header is in turn the right digest in capitals, one character short, and one
    // character too long. All are refused, so the comparison respects case and length.
    for (const std::string& header : {upper, digest.substr(1), digest + "0"}) {
        SCOPED_TRACE(header);
        service.servePackage(package, header);
        auto before = downloads.files().size();
        // The record carries the correct digest, and that does not rescue a download whose header
        // is wrong.
        auto error = thrownBy<InstallerError>([&] { installer.downloadInstaller(recordFor(digest)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), InstallerError::Case::invalidChecksum);
        // The error reports the digest of the package as served, not the value from the header.
        EXPECT_EQ(error->text(), digest);
        EXPECT_EQ(error->localizedDescription(),
                  "The operation couldn\u2019t be completed. (InstallerError error 1.)");
        // Files from earlier rounds are still there, so the count is compared with the one taken
        // just before: the rejected file adds one.
        EXPECT_EQ(downloads.files().size(), before + 1);
    }
}

TEST_F(InstallerStepsTest, AnUnusableDownloadAddressFailsBeforeAnyRequest) {
    // An empty address and one with a space in the host are both refused as invalid, before a
    // request is sent or a file is created.
    auto empty = thrownBy<NetworkError>([&] { installer.downloadInstaller({"2.4.1", "", std::nullopt}); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->errorCase(), NetworkError::Case::invalidURL);
    auto spaced = thrownBy<NetworkError>([&] {
        installer.downloadInstaller({"2.4.1", "http://a b/", std::nullopt});
    });
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->errorCase(), NetworkError::Case::invalidURL);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(downloads.files().empty());
}

TEST_F(InstallerStepsTest, ThePackageMovesIntoTheCachesFolderReplacingAnOlderOne) {
    // The second round finds the first package already in the caches folder and has to replace it.
    for (const std::string& package : {std::string("first package"), std::string("second package")}) {
        service.servePackage(package, digestOf(package));
        Url downloaded = installer.downloadInstaller(recordFor());
        Url moved = installer.movePKGToWorkingDir(downloaded);
        EXPECT_EQ(moved.path(), cachedPackage().string());
        EXPECT_EQ(tarn::test::readFile(cachedPackage()), package);
        EXPECT_FALSE(fs::exists(downloaded.path()));
    }
    // A successful move logs nothing; the log file may be missing or empty.
    EXPECT_FALSE(fs::exists(logFile()) && fs::file_size(logFile()) > 0);
}

TEST_F(InstallerStepsTest, AFailedMoveIsLoggedOnceAndThePackageStaysWhereItIs) {
    // A file where the caches folder should be stops the move for root too.
    tarn::test::writeFile(home / "Library/Caches", "not a folder");
    std::string package = "package";
    service.servePackage(package, digestOf(package));
    Url downloaded = installer.downloadInstaller(recordFor());
    Url result = installer.movePKGToWorkingDir(downloaded);
    // The step does not throw on a failed move: it returns the address it was given, so the caller
    // can go on with the package in the download folder.
    EXPECT_EQ(result, downloaded);
    EXPECT_EQ(tarn::test::readFile(downloaded.path()), package);

    tarn::test::writeFile(home / "other", "x");
    // The same move is tried directly to obtain the platform's message, which spares the test from
    // spelling it out. Comparing the two works because the message does not depend on the name of
    // the source file.
    auto expected = thrownBy<platform::NSError>(
        [&] { FileHelper::moveToCache(Url::fileURL((home / "other").string()), "TarnwickDesktop.pkg"); });
    ASSERT_TRUE(expected);
    std::string log = tarn::test::readFile(logFile());
    std::string entry = "[InstallerStepsTest] ERROR: " + expected->localizedDescription() + "\n";
    // This must hold before the subtraction below: with a shorter log the unsigned difference
    // would wrap round and substr would throw.
    ASSERT_GE(log.size(), entry.size());
    // Just the end of the log is compared, so whatever the logger puts before the bracketed name
    // stays open.
    EXPECT_EQ(log.substr(log.size() - entry.size()), entry);
    // A single newline means a single entry, so the failure is not logged a second time.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}
