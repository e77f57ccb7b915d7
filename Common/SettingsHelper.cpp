#include "Common/SettingsHelper.hpp"

#include <filesystem>

#include "Common/DataStructs.hpp"
#include "Common/JsonUtil.hpp"
#include "Platform/FileManager.hpp"

namespace {

constexpr const char* kSettingsFileName = ".settings.json";
constexpr const char* kApiPath = "/api/v1";
// A few hundred bytes in practice; the volume belongs to whoever mounted it.
constexpr std::size_t kMaxSettingsSize = 1 << 20;

}  // namespace

SettingsHelper::SettingsHelper() : SettingsHelper(platform::volumes::mountedVolumeURLs) {}

SettingsHelper::SettingsHelper(platform::volumes::Source volumes) : volumes(std::move(volumes)) {}

void SettingsHelper::load() {
    std::string path = resolveSettingsPath();
    if (!platform::fs::fileExists(path)) {
        throw SettingsError(SettingsError::Case::UnableToFindSettings);
    }
    loadSettings(path);
}

std::string SettingsHelper::resolveSettingsPath() {
    auto list = volumes();
    if (!list) {
        throw SettingsError(SettingsError::Case::UnableToFindSettings);
    }
    std::optional<platform::Url> installer;
    for (const auto& volume : *list) {
        // "/" counts as the first component: /Volumes/Lantrel has "Lantrel" third. The first folder is
        // not examined, and the prefix is compared case-sensitively.
        auto components = volume.pathComponents();
        if (components.size() < 3 || !components[2].starts_with(DMGVolumeName)) {
            continue;
        }
        if (installer) {
            throw SettingsError(SettingsError::Case::MultipleInstallers);
        }
        installer = volume;
    }
    if (!installer) {
        throw SettingsError(SettingsError::Case::UnableToFindSettings);
    }
    return installer->appendingPathComponent(kSettingsFileName).path();
}

void SettingsHelper::loadSettings(const std::string& path) {
    // Read from the volume's own folder, so a link there can lead nowhere else.
    std::filesystem::path file(path);
    auto contents = JsonUtil::parse<SettingsContents>(platform::fs::readFileBeneath(
        file.parent_path().string(), file.filename().string(), kMaxSettingsSize));
    if (!contents.ApiBaseUrl) {
        throw SettingsError(SettingsError::Case::MissingBaseURL);
    }
    // Appended as plain text, so a base URL ending in "/" gives "//api/v1"; a text that is no URL
    // leaves the base URL absent and the load still succeeds.
    ApiBaseUrl = platform::Url::parse(*contents.ApiBaseUrl + kApiPath);
    if (contents.Region) {
        Region = std::move(contents.Region);
    }
    if (contents.SentryDsn) {
        SentryDsn = std::move(contents.SentryDsn);
    }
}
