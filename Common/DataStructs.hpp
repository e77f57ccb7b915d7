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
