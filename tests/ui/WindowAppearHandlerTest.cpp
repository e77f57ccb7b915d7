#include "Lantrel/WindowAppearHandler.hpp"

#include <gtest/gtest.h>

#include "tests/support/ProgramLog.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {
namespace {

constexpr const char* kDsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";

// An installer volume of its own: a folder whose own name begins with "Lantrel", holding the settings.
class InstallerVolume {
  public:
    explicit InstallerVolume(const std::optional<std::string>& settings) {
        if (settings) {
            writeFile(folder_ / ".settings.json", *settings);
        }
    }

    SettingsHelper settings(bool mounted = true) const {
        std::vector<platform::Url> volumes{platform::Url::fileURL("/", true)};
        if (mounted) {
            volumes.push_back(platform::Url::fileURL(folder_.path().string(), true));
        }
        return SettingsHelper([volumes] { return std::optional(volumes); });
    }

  private:
    TempDir folder_{"Lantrel-volume"};
};

std::vector<std::string> appear(SettingsHelper settings, SentryClient& reporter,
                                const std::string& user = "anna") {
    auto mark = ProgramLog::instance().mark();
    onWindowAppear(settings, reporter, logger(), user);
    return ProgramLog::instance().entriesSince(mark);
}

TEST(WindowAppearHandlerTest, EachFailureIsLoggedAndLeavesReportingOff) {
    struct Case {
        const char* what;
        std::optional<std::string> settings;
        bool mounted;
        std::vector<std::string> logged;
    };
    const std::string sentryError = "ERROR: Sentry Error: ";
    const Case cases[] = {
        {"no installer volume",
         R"({"ApiBaseUrl": "https://tarn-test-dapi.127.0.0.1"})",
         false,
         {"ERROR: Unable to initialize sentry client"}},
        {"no settings file", std::nullopt, true, {"ERROR: Unable to initialize sentry client"}},
        {"malformed settings", "{", true, {"ERROR: Unable to initialize sentry client"}},
        {"no DSN",
         R"({"ApiBaseUrl": "https://tarn-test-dapi.127.0.0.1"})",
         true,
         {"INFO: Skipping initializing sentry", sentryError + "SentryDsn is not set"}},
        {"no environment in the base URL",
         std::string(R"({"ApiBaseUrl": "https://api.127.0.0.1", "SentryDsn": ")") + kDsn + "\"}",
         true,
         {"INFO: Skipping initializing sentry", sentryError + "Unable to setup sentry environment"}},
        {"a DSN that cannot be parsed",
         R"({"ApiBaseUrl": "https://tarn-test-dapi.127.0.0.1", "SentryDsn": "x"})",
         true,
         {"ERROR: Unable to initialize sentry client"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerVolume volume(c.settings);
        SentryClient reporter;
        EXPECT_EQ(appear(volume.settings(c.mounted), reporter), c.logged);
        EXPECT_EQ(reporter.api(), nullptr);
        EXPECT_FALSE(reporter.user());
    }
}

TEST(WindowAppearHandlerTest, SetsUpReportingWithTheLoginNameAndDoesSoAgainOnEveryShowing) {
    SentryClient reporter;
    InstallerVolume first(
        std::string(R"({"ApiBaseUrl": "https://tarn-test-dapi.127.0.0.1", "SentryDsn": ")") + kDsn + "\"}");
    EXPECT_TRUE(appear(first.settings(), reporter, "anna").empty());
    ASSERT_NE(reporter.api(), nullptr);
    EXPECT_EQ(reporter.sentryEnvironment(), "test");
    ASSERT_TRUE(reporter.user());
    EXPECT_EQ(reporter.user()->userName(), "anna");

    InstallerVolume second(
        std::string(R"({"ApiBaseUrl": "https://tarn-live-dapi.127.0.0.1", "SentryDsn": ")") + kDsn + "\"}");
    EXPECT_TRUE(appear(second.settings(), reporter, "bert").empty());
    EXPECT_EQ(reporter.sentryEnvironment(), "live");
    EXPECT_EQ(reporter.user()->userName(), "bert");

    // A failed showing keeps what the last one set up.
    InstallerVolume broken(R"({"ApiBaseUrl": "https://api.127.0.0.1", "SentryDsn": "x"})");
    EXPECT_EQ(appear(broken.settings(), reporter, "carl").size(), 2u);
    EXPECT_EQ(reporter.sentryEnvironment(), "live");
    EXPECT_EQ(reporter.user()->userName(), "bert");
}

}  // namespace
}  // namespace tarn::test
