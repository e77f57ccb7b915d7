#pragma once

#include <optional>
#include <string>

#include "Common/SettingsError.hpp"
#include "Platform/MountedVolumes.hpp"
#include "Platform/Url.hpp"

// The run-time settings, read from ".settings.json" at the root of the one mounted installer volume
// (the volume whose own name, the third path component, begins with "Lantrel"). Each user of the
// settings owns an instance; nothing here takes a lock.
class SettingsHelper {
public:
    // Volumes as the system lists them.
    SettingsHelper();
    // Volumes from the given source (tests hand in lists of their own).
    explicit SettingsHelper(platform::volumes::Source volumes);
    virtual ~SettingsHelper() = default;

    // Finds and reads the settings file. Fails with SettingsError, JsonError or the platform's
    // file-reading error; a failed load changes no field.
    virtual void load();
    // The settings file's path on the installer volume, or SettingsError.
    virtual std::string resolveSettingsPath();
    virtual void loadSettings(const std::string& path);

    // The configured base URL with "/api/v1" appended, as plain text.
    virtual std::optional<platform::Url> getBaseUrl() const { return ApiBaseUrl; }
    virtual std::optional<std::string> getRegion() const { return Region; }
    virtual std::optional<std::string> getSentryDsn() const { return SentryDsn; }

private:
    std::optional<platform::Url> ApiBaseUrl;
    std::optional<std::string> Region;
    std::optional<std::string> SentryDsn;
    std::string DMGVolumeName = "Lantrel";
    platform::volumes::Source volumes;
};
