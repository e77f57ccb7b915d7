#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Url.hpp"
#include "Platform/net/URLSession.hpp"
#include "SentryClient/SentryError.hpp"

// The way to one Sentry project's store endpoint, built from its DSN. Never changed after construction,
// so report tasks share it freely.
class SentryRequest {
  public:
    // Throws InvalidUrl of SentryRequestError when the DSN has fewer than three non-empty "/"-pieces or
    // its second piece has no key. An endpoint text that is no valid URL leaves the request without
    // endpoint. Reports go through the given session, the platform's shared one unless told otherwise.
    explicit SentryRequest(std::string_view dsnUrl, std::shared_ptr<platform::net::URLSession> session =
                                                        platform::net::URLSession::shared());

    const std::string& sentryPublicKey() const { return sentryPublicKey_; }
    const std::optional<platform::Url>& ingestEndpoint() const { return ingestEndpoint_; }

    // Posts the event once, never retried; true only when the server answered with status 200. Never
    // fails: a missing endpoint, a transport error or a reply that is not HTTP is logged and gives false.
    bool capture(SentryError& error) const;

  private:
    std::string createAuthHeader() const;

    static constexpr int sentryApiVersion = 7;
    static constexpr const char* sentryClientName = "Lantrel/1.0";
    std::string sentryPublicKey_;
    std::optional<platform::Url> ingestEndpoint_;
    std::shared_ptr<platform::net::URLSession> session_;
};
