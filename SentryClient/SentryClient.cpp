/*
 * Keeps the reporter's settings and turns each captured failure into one event. Set-up and user
 * may come in either order, but a report goes out only when both are there. Both capture calls end
 * in the same report step, which copies the fields under the lock and sends after releasing it.
 */
#include "SentryClient/SentryClient.hpp"

#include "Platform/Regex.hpp"
#include "Platform/dispatch/Queue.hpp"
#include "SentryClient/SentryClientError.hpp"

SentryClient::SentryClient() : shared_(std::make_shared<SharedFields>()) {}

SentryClient::Fields SentryClient::SharedFields::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fields;
}

std::shared_ptr<const SentryRequest> SentryClient::api() const {
    return shared_->snapshot().api;
}

std::optional<SentryUser> SentryClient::user() const {
    return shared_->snapshot().user;
}

std::string SentryClient::sentryEnvironment() const {
    return shared_->snapshot().sentryEnvironment;
}

void SentryClient::setUser(std::string userName) {
    SentryUser user(std::move(userName));
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->fields.user = std::move(user);
}

void SentryClient::setup(const std::optional<std::string>& sentryDsn,
                         const std::optional<std::string>& apiBaseUrl) {
    if (!sentryDsn) {
        throw SentryClientError::setupError("SentryDsn is not set");
    }
    if (!apiBaseUrl) {
        throw SentryClientError::setupError("ApiBaseUrl is not set");
    }
    // The environment is the service's host name part between "tarn-" and the first "-dapi" after it.
    auto match = platform::Regex("tarn-(.*?)-dapi").firstMatch(*apiBaseUrl);
    if (!match) {
        throw SentryClientError::setupError("Unable to setup sentry environment");
    }
    // "tarn-staging-dapi" gives "staging"; "tarn--dapi" also matches, with an empty group, and
    // then the environment is empty, not "development".
    std::string environment = match->groups.at(1).value_or("");
    // A DSN whose endpoint text is no valid URL does not throw here: set-up succeeds, and later
    // reports give false.
    auto api = std::make_shared<const SentryRequest>(*sentryDsn);
    // Stored only now, and together, so that a failure above leaves the earlier set-up in force.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->fields.api = std::move(api);
    shared_->fields.sentryEnvironment = std::move(environment);
}

bool SentryClient::captureSync(const std::string& message, std::optional<platform::Exception> err) {
    return report(*shared_, message, std::move(err));
}

void SentryClient::captureAsync(std::string message, std::optional<platform::Exception> err) {
    // A report task of its own on the global queue; the caller never waits for it.
    platform::dispatch::globalQueue(platform::QualityOfService::defaultClass)
        ->async([shared = shared_, message = std::move(message), err = std::move(err)]() mutable {
            // The task holds its own share of the fields, so it may outlive the client; the lambda
            // is mutable because the exception is moved out of it.
            report(*shared, message, std::move(err));
        });
}

bool SentryClient::report(const SharedFields& shared, const std::string& message,
                          std::optional<platform::Exception> err) {
    Fields fields = shared.snapshot();
    if (!fields.api || !fields.user) {
        return false;
    }
    // The event takes its timestamp here, so a background report carries the time its task ran,
    // not that of the captureAsync call.
    SentryError event(fields.user, fields.sentryEnvironment, message, std::move(err));
    return fields.api->capture(event);
}
