#pragma once

#include <optional>
#include <string>

#include "Common/JsonRecord.hpp"

// The settings file's JSON record. Every member is optional here; SettingsHelper insists on ApiBaseUrl.
struct SettingsContents {
    std::optional<std::string> Region;
    std::optional<std::string> ApiBaseUrl;
    std::optional<std::string> SentryDsn;

    static constexpr auto jsonSchema() {
        return json::schema<SettingsContents>("SettingsContents",
                                              json::Member{"Region", &SettingsContents::Region},
                                              json::Member{"ApiBaseUrl", &SettingsContents::ApiBaseUrl},
                                              json::Member{"SentryDsn", &SettingsContents::SentryDsn});
    }

    bool operator==(const SettingsContents&) const = default;
};

// The update API's version record: the product version offered, the package's URL and, optionally, the
// package's expected checksum (the helper's installation checks it; the download checks the header).
struct VersionInfo {
    std::string version;
    std::string download;
    std::optional<std::string> checksum;

    static constexpr auto jsonSchema() {
        return json::schema<VersionInfo>("VersionInfo", json::Member{"version", &VersionInfo::version},
                                         json::Member{"download", &VersionInfo::download},
                                         json::Member{"checksum", &VersionInfo::checksum});
    }

    bool operator==(const VersionInfo&) const = default;
};
