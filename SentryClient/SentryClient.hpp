#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Exception.hpp"
#include "SentryClient/SentryRequest.hpp"
#include "SentryClient/SentryUser.hpp"

// The app's error reporter. Set up from the DSN and the API base URL, it posts one event per reported
// failure in the background, without ever delaying or informing the caller.
//
// Report tasks start on other threads while set-up may run again on the main thread. The fields live
// in one block guarded by a mutex, shared with every task; a task copies them when it starts and then
// works on its copy, so a later set-up neither tears what it reads nor frees what it uses.
class SentryClient {
  public:
    SentryClient();

    // Nothing until a set-up has succeeded.
    std::shared_ptr<const SentryRequest> api() const;
    std::optional<SentryUser> user() const;
    // "development" until a set-up has succeeded.
    std::string sentryEnvironment() const;

    void setUser(std::string userName);
    // Takes the environment from the base URL and builds the request object from the DSN; on any
    // failure the reporter keeps what it had. Throws setupError of SentryClientError, or InvalidUrl of
    // SentryRequestError for a malformed DSN.
    void setup(const std::optional<std::string>& sentryDsn, const std::optional<std::string>& apiBaseUrl);
    // Reports on the calling thread; true when the server took the event. Without a set-up or a user
    // nothing is sent.
    bool captureSync(const std::string& message, std::optional<platform::Exception> err);
    // Returns at once; the report runs as a task of its own with the set-up and user in force when it
    // starts.
    void captureAsync(std::string message, std::optional<platform::Exception> err);

  private:
    struct Fields {
        std::shared_ptr<const SentryRequest> api;
        std::optional<SentryUser> user;
        std::string sentryEnvironment = "development";
    };
    struct SharedFields {
        mutable std::mutex mutex;
        Fields fields;

        Fields snapshot() const;
    };

    static bool report(const SharedFields& shared, const std::string& message,
                       std::optional<platform::Exception> err);

    std::shared_ptr<SharedFields> shared_;
};
