#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/Exception.hpp"
#include "SentryClient/SentryUser.hpp"

// One error report's event. It belongs to the one report task that built it.
class SentryError {
  public:
    // The timestamp is taken now; an absent culprit leaves the event without exception.
    SentryError(std::optional<SentryUser> sentryUser, std::string sentryEnvironment, std::string errorMessage,
                std::optional<platform::Exception> errorCulprit);

    const std::string& message() const { return message_; }
    const std::string& timestamp() const { return timestamp_; }
    const std::optional<platform::Exception>& exception() const { return exception_; }
    const std::map<std::string, std::string>& extraTags() const { return extraTags_; }
    const std::optional<SentryUser>& user() const { return user_; }
    const std::string& environment() const { return environment_; }

    // Sets one member of "extra"; a later "stack" from toJson replaces a "stack" set here.
    void addExtraTag(std::string key, std::string keyValue);
    // The event as compact JSON: timestamp, message, tags, exception, extra, level and environment. The
    // device tags are read anew on every call.
    std::string toJson();

  private:
    std::map<std::string, std::string> buildBasicTags() const;
    const std::map<std::string, std::string>& buildExtraTags();

    std::string message_;
    std::string timestamp_;
    std::optional<platform::Exception> exception_;
    std::map<std::string, std::string> extraTags_;
    std::optional<SentryUser> user_;
    std::string environment_;
};
