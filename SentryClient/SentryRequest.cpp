#include "SentryClient/SentryRequest.hpp"

#include <vector>

#include "Common/Logger.hpp"
#include "SentryClient/SentryRequestError.hpp"

namespace {

// The request's own time-out: the longest wait for the connection or for the next bytes.
constexpr double kRequestTimeoutSeconds = 60;

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t end = text.find(separator);
        if (end != 0) {
            pieces.push_back(text.substr(0, end));
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return pieces;
}

}  // namespace

SentryRequest::SentryRequest(std::string_view dsnUrl, std::shared_ptr<platform::net::URLSession> session)
    : session_(std::move(session)) {
    // The first piece (the DSN's scheme) is not used, and neither is any path between the authority and
    // the project: reports always go to the https store endpoint of the authority.
    std::vector<std::string_view> pieces = nonEmptyPieces(dsnUrl, '/');
    if (pieces.size() < 3) {
        throw SentryRequestError(SentryRequestError::Case::InvalidUrl);
    }
    std::string_view authority = pieces[1];
    std::string_view project = pieces.back();
    std::vector<std::string_view> credentials = nonEmptyPieces(authority, '@');
    if (credentials.empty()) {
        throw SentryRequestError(SentryRequestError::Case::InvalidUrl);
    }
    sentryPublicKey_ = std::string(credentials.front());
    ingestEndpoint_ = platform::Url::parse("https://" + std::string(authority) + "/api/" +
                                           std::string(project) + "/store/");
}

std::string SentryRequest::createAuthHeader() const {
    return "Sentry sentry_version=" + std::to_string(sentryApiVersion) +
           ", sentry_client=" + sentryClientName + ", sentry_key=" + sentryPublicKey_;
}

bool SentryRequest::capture(SentryError& error) const {
    if (!ingestEndpoint_) {
        logger().info("Sentry Ingest endpoint is not set");
        return false;
    }
    platform::net::URLRequest request(*ingestEndpoint_, platform::net::CachePolicy::useProtocolCachePolicy,
                                      kRequestTimeoutSeconds);
    request.httpMethod = "POST";
    request.headerFields["X-Sentry-Auth"] = createAuthHeader();
    request.httpBody = error.toJson();
    request.headerFields["Content-Type"] = "application/json";
    try {
        auto [body, response] = session_->data(request);
        if (!response.isHTTP) {
            logger().info("Invalid sentry response");
            return false;
        }
        // Any other status, 201 and 202 included, is a report the server did not take.
        return response.statusCode == 200;
    } catch (const platform::Error& failure) {
        logger().info("Error sending sentry request: " + failure.localizedDescription());
        return false;
    }
}
