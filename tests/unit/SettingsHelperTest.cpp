#include "Common/SettingsHelper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Common/JsonError.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

namespace fs = std::filesystem;
using platform::Url;
using SettingsCase = SettingsError::Case;

namespace {

platform::volumes::Source listOf(std::vector<std::string> paths) {
    return [paths] {
        std::vector<Url> urls;
        for (const auto& path : paths) {
            urls.push_back(Url::fileURL(path, true));
        }
        return std::optional<std::vector<Url>>(urls);
    };
}

template <class E>
std::optional<typename E::Case> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(SettingsHelperTest, TheOneVolumeWhoseOwnNameBeginsWithThePrefixHoldsTheSettings) {
    struct Case {
        const char* what;
        std::vector<std::string> volumes;
        std::optional<std::string> path;  // nothing: UnableToFindSettings
    };
    const Case found[] = {
        {"the installer volume",
         {"/", "/Volumes/Macintosh HD", "/Volumes/Lantrel"},
         "/Volumes/Lantrel/.settings.json"},
        {"any first folder, deeper paths",
         {"/media/Lantrel 2.0/sub"},
         "/media/Lantrel 2.0/sub/.settings.json"},
        {"no volumes", {}, std::nullopt},
        {"other letter case, prefix later, too shallow",
         {"/Volumes/lantrel", "/Volumes/MyLantrel", "/Lantrel", "/"},
         std::nullopt},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.what);
        SettingsHelper settings(listOf(c.volumes));
        if (c.path) {
            EXPECT_EQ(settings.resolveSettingsPath(), *c.path);
        } else {
            EXPECT_EQ(failureOf<SettingsError>([&] { settings.resolveSettingsPath(); }),
                      SettingsCase::UnableToFindSettings);
        }
    }

    EXPECT_EQ(failureOf<SettingsError>([] {
                  SettingsHelper(listOf({"/Volumes/Lantrel", "/Volumes/Lantrel 1"})).resolveSettingsPath();
              }),
              SettingsCase::MultipleInstallers);
    EXPECT_EQ(failureOf<SettingsError>([] {
                  SettingsHelper([] { return std::optional<std::vector<Url>>(); }).resolveSettingsPath();
              }),
              SettingsCase::UnableToFindSettings);
}

// A volume of our own: its third path component ("Lantrel-volume-XXXXXX" under /tmp) has the prefix.
class SettingsLoadTest : public ::testing::Test {
  protected:
    void writeSettings(const std::string& json) { tarn::test::writeFile(volume / ".settings.json", json); }
    SettingsHelper makeSettings() const { return SettingsHelper(listOf({"/", volume.path().string()})); }

    tarn::test::TempDir volume{"Lantrel-volume"};
};

TEST_F(SettingsLoadTest, ASuccessfulLoadSetsTheBaseUrlWithTheApiPathAndThePresentMembers) {
    struct Case {
        std::string json;
        std::optional<std::string> baseUrl;
        std::optional<std::string> region;
        std::optional<std::string> dsn;
    };
    const Case cases[] = {
        {R"({"ApiBaseUrl": "https://updates.example.com"})", "https://updates.example.com/api/v1", {}, {}},
        {R"({"Region": "eu-west", "ApiBaseUrl": "https://u.example:8443/base", "SentryDsn": "https://k@s.example/4",
             "Extra": [1, {"a": null}], "Count": 3})",
         "https://u.example:8443/base/api/v1", "eu-west", "https://k@s.example/4"},
        // Appended as plain text.
        {R"({"ApiBaseUrl": "https://updates.example.com/"})", "https://updates.example.com//api/v1", {}, {}},
        {R"({"ApiBaseUrl": ""})", "/api/v1", {}, {}},
        // No URL: the base URL stays absent, the load still succeeds.
        {R"({"ApiBaseUrl": "https://bad host", "Region": "us"})", {}, "us", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        writeSettings(c.json);
        SettingsHelper settings = makeSettings();
        settings.load();
        auto base = settings.getBaseUrl();
        EXPECT_EQ(base ? std::optional(base->absoluteString()) : std::nullopt, c.baseUrl);
        EXPECT_EQ(settings.getRegion(), c.region);
        EXPECT_EQ(settings.getSentryDsn(), c.dsn);
    }
}

TEST_F(SettingsLoadTest, EveryFailureRowEndsTheLoadWithItsError) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::optional<SettingsCase> settingsError;
        std::optional<JsonError::Case> jsonError;
    };
    const Case cases[] = {
        {"no settings file", [] {}, SettingsCase::UnableToFindSettings, {}},
        {"empty object", [&] { writeSettings("{}"); }, SettingsCase::MissingBaseURL, {}},
        {"null base URL",
         [&] { writeSettings(R"({"ApiBaseUrl": null, "Region": "eu"})"); },
         SettingsCase::MissingBaseURL,
         {}},
        {"base URL a number",
         [&] { writeSettings(R"({"ApiBaseUrl": 42})"); },
         {},
         JsonError::Case::TypeMissMatch},
        {"region not a text",
         [&] { writeSettings(R"({"ApiBaseUrl": "https://x", "Region": {}})"); },
         {},
         JsonError::Case::TypeMissMatch},
        {"top level an array",
         [&] { writeSettings(R"([{"ApiBaseUrl": "https://x"}])"); },
         {},
         JsonError::Case::TypeMissMatch},
        {"not JSON", [&] { writeSettings("ApiBaseUrl=https://x"); }, {}, JsonError::Case::DataCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(volume / ".settings.json");
        c.prepare();
        SettingsHelper settings = makeSettings();
        EXPECT_EQ(failureOf<SettingsError>(
                      [&] { EXPECT_EQ(failureOf<JsonError>([&] { settings.load(); }), c.jsonError); }),
                  c.settingsError);
    }
}

// Root reads the file from a volume that any account can mount: only a regular file of at most 1 MiB
// that lies on the volume is read, opening it never waits, and a refusal names the file, never its bytes.
TEST_F(SettingsLoadTest, OnlyASmallRegularFileOnTheVolumeIsRead) {
    const std::string path = (volume / ".settings.json").string();
    const std::string cannotOpen = "The file \u201C.settings.json\u201D couldn\u2019t be opened.";
    tarn::test::TempDir elsewhere;
    tarn::test::writeFile(elsewhere / "secret", "root:SECRET-BYTES:19000:0:99999:7:::\n");
    const std::string valid = R"({"ApiBaseUrl": "https://x"})";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        long code;
        std::string text;
    };
    const Case refused[] = {
        {"a folder", [&] { fs::create_directory(path); }, 256, cannotOpen},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, 256, cannotOpen},
        {"a link out of the volume", [&] { fs::create_symlink(elsewhere / "secret", path); }, 256,
         cannotOpen},
        {"more than 1 MiB", [&] { writeSettings(valid + std::string((1 << 20) - valid.size() + 1, ' ')); },
         263, "The file \u201C.settings.json\u201D couldn\u2019t be opened because it is too large."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.prepare();
        // Should the read wait for a writer after all, one comes and offers valid settings.
        std::jthread writer([&, fifo = fs::is_fifo(path)] {
            if (!fifo) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ssize_t written = ::write(fd, valid.data(), valid.size());
                (void)written;
                ::close(fd);
            }
        });
        SettingsHelper settings = makeSettings();
        auto error = tarn::test::thrownBy<platform::NSError>([&] { settings.load(); });
        if (!error) {
            continue;
        }
        EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.text);
        EXPECT_EQ(error->userInfo().at("NSFilePath"), path);
        EXPECT_EQ(error->description().find("SECRET"), std::string::npos) << error->description();
        EXPECT_FALSE(settings.getBaseUrl());
    }

    // A link that stays on the volume is followed, and 1 MiB itself is not too large.
    const std::function<void()> accepted[] = {
        [&] {
            tarn::test::writeFile(volume / "real.json", valid);
            fs::create_symlink("real.json", path);
        },
        [&] { writeSettings(valid + std::string((1 << 20) - valid.size(), ' ')); },
    };
    for (const auto& prepare : accepted) {
        fs::remove_all(path);
        prepare();
        SettingsHelper settings = makeSettings();
        settings.load();
        EXPECT_EQ(settings.getBaseUrl()->absoluteString(), "https://x/api/v1");
    }
}

TEST_F(SettingsLoadTest, LoadingAgainReplacesTheBaseUrlKeepsRemovedMembersAndAFailureChangesNothing) {
    writeSettings(R"({"ApiBaseUrl": "https://one.example", "Region": "eu", "SentryDsn": "https://k@s/1"})");
    bool twoVolumes = false;
    SettingsHelper settings([&] {
        std::vector<Url> urls{Url::fileURL(volume.path().string(), true)};
        if (twoVolumes) {
            urls.push_back(Url::fileURL("/Volumes/Lantrel", true));
        }
        return std::optional(urls);
    });
    auto expectState = [&](const char* base, const char* region, const char* dsn) {
        EXPECT_EQ(settings.getBaseUrl()->absoluteString(), base);
        EXPECT_EQ(settings.getRegion(), region);
        EXPECT_EQ(settings.getSentryDsn(), dsn);
    };
    settings.load();
    expectState("https://one.example/api/v1", "eu", "https://k@s/1");

    writeSettings(R"({"ApiBaseUrl": "https://two.example", "SentryDsn": "https://k@s/2"})");
    settings.load();
    expectState("https://two.example/api/v1", "eu", "https://k@s/2");

    const std::function<void()> failures[] = {
        [&] { writeSettings(R"({"Region": "us"})"); },
        [&] { writeSettings(R"({"ApiBaseUrl": "https://three.example", "Region": 1})"); },
        [&] {
            writeSettings(R"({"ApiBaseUrl": "https://three.example", "Region": "us"})");
            twoVolumes = true;
        },
    };
    for (const auto& prepare : failures) {
        prepare();
        EXPECT_THROW(settings.load(), platform::Error);
        expectState("https://two.example/api/v1", "eu", "https://k@s/2");
    }
}

TEST(SettingsMountTest, LoadFindsTheSettingsOnAMountedInstallerVolume) {
    // /tmp/Lantrel Disk-XXXXXX: its third component begins with the prefix, and the space reaches the
    // volume list escaped as "\040".
    tarn::test::TempDir mountPoint("Lantrel Disk");
    auto run = tarn::test::runInMountNamespace([&] {
        tarn::test::mountTmpfs(mountPoint.path().string());
        tarn::test::writeFile(mountPoint / ".settings.json",
                              R"({"ApiBaseUrl": "https://updates.example.com", "Region": "eu"})");
        SettingsHelper settings;
        std::string path = settings.resolveSettingsPath();
        settings.load();
        return std::vector<std::string>{path, settings.getBaseUrl()->absoluteString(), *settings.getRegion()};
    });
    if (!run.output) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(*run.output, (std::vector<std::string>{(mountPoint / ".settings.json").string(),
                                                     "https://updates.example.com/api/v1", "eu"}));
    EXPECT_FALSE(fs::exists(mountPoint / ".settings.json"));  // it lived on the private mount only
}

TEST(SettingsErrorTest, CasesCompareAndHashByCase) {
    SettingsError missing(SettingsCase::MissingBaseURL);
    EXPECT_EQ(missing, SettingsError(SettingsCase::MissingBaseURL));
    EXPECT_FALSE(missing == SettingsError(SettingsCase::MultipleInstallers));
    EXPECT_EQ(std::hash<SettingsError>()(missing),
              std::hash<SettingsError>()(SettingsError(SettingsCase::MissingBaseURL)));
    EXPECT_EQ(missing.localizedDescription(),
              "The operation couldn\u2019t be completed. (SettingsError error 1.)");
}

}  // namespace
