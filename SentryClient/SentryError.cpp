/*
 * Builds one error event and writes it as JSON. The constructor fixes the message, time, user and
 * environment; device tags and the stack text are gathered only when toJson runs. Because toJson
 * also writes into the extra tags, it is not const, and tags meant for the report must be added
 * before it.
 */
#include "SentryClient/SentryError.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "Platform/Bundle.hpp"
#include "Platform/DateFormat.hpp"
#include "Platform/DeviceInfo.hpp"
#include "Platform/Error.hpp"
#include "Platform/PropertyList.hpp"
#include "SentryClient/helpers/QueryDeviceInfo.hpp"

namespace {

constexpr const char* kUnknown = "unknown";

// The running app's "CFBundleShortVersionString" when its information dictionary holds it as a text.
std::string binaryVersion() {
    auto infoPlist = platform::bundle::infoPlistURL();
    if (!infoPlist) {
        return kUnknown;
    }
    try {
        platform::PropertyList info = platform::PropertyList::read(infoPlist->path());
        const platform::PropertyList* version = info.find("CFBundleShortVersionString");
        // An entry that is missing or not a text falls through to "unknown", so a report never
        // fails for want of a version.
        if (version && version->asString()) {
            return *version->asString();
        }
    } catch (const platform::Error&) {
        // An unreadable information dictionary counts as none.
    }
    return kUnknown;
}

// Line feeds go only between lines: "a" and "b" give "a\nb", and an empty list gives the empty
// text.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

}  // namespace

SentryError::SentryError(std::optional<SentryUser> sentryUser, std::string sentryEnvironment,
                         std::string errorMessage, std::optional<platform::Exception> errorCulprit)
    : message_(std::move(errorMessage)),
      timestamp_(platform::date::internetDateTimeWithFractionalSeconds(std::chrono::system_clock::now())),
      exception_(std::move(errorCulprit)),
      user_(std::move(sentryUser)),
      environment_(std::move(sentryEnvironment)) {}

void SentryError::addExtraTag(std::string key, std::string keyValue) {
    extraTags_[std::move(key)] = std::move(keyValue);
}

std::map<std::string, std::string> SentryError::buildBasicTags() const {
    std::map<std::string, std::string> tags{
        {"platform", "darwin"},
        {"OSVersion", QueryDeviceInfo::getOSVersion()},
        {"MachineModel", QueryDeviceInfo::getMachineModel()},
        {"OSBuild", platform::device::operatingSystemVersionString()},
        {"BinaryVersion", binaryVersion()},
        {"server_name", platform::device::hostName().value_or(kUnknown)},
    };
    // The "User" tag is left out, not sent empty, when the event was built without a user.
    if (user_) {
        tags["User"] = user_->userName();
    }
    return tags;
}

const std::map<std::string, std::string>& SentryError::buildExtraTags() {
    // Written on every call, so a repeated toJson replaces the stack instead of adding to it;
    // without an exception the member is still there, but empty.
    extraTags_["stack"] = exception_ ? joinedLines(exception_->callStackSymbols()) : "";
    return extraTags_;
}

std::string SentryError::toJson() {
    // Starts as an empty object so that an event without an exception carries {} here; a default
    // json value would be written as null.
    nlohmann::json exception = nlohmann::json::object();
    if (exception_) {
        exception["type"] = "NSException";
        // Only the exception's name goes here; its call stack travels in "extra".
        exception["value"] = exception_->name();
    }
    nlohmann::json event = {
        {"timestamp", timestamp_},     {"message", message_},       {"tags", buildBasicTags()},
        {"exception", exception},      {"extra", buildExtraTags()}, {"level", "error"},
        {"environment", environment_},
    };
    // The platform's texts are always Unicode; bytes that are not UTF-8 are replaced, as decoding them
    // into a text would, so serialisation cannot fail and the report still goes out.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
