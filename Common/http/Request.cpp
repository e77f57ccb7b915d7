/*
 * Runs data requests and downloads through one shared fallback loop. Each public method wraps its
 * strategy call in a lambda, and throughStrategies adds the printing of failures and the final
 * error.
 */
#include "Common/http/Request.hpp"

#include "Common/http/FirstSuccess.hpp"
#include "Platform/Console.hpp"

// The return type is deduced from the body, so this definition must stand before the two methods
// that call it.
template <class Attempt>
auto Request::throughStrategies(Attempt&& attempt) const {
    // Only a platform::Error leads to the next strategy; an exception of another type leaves the
    // loop at once.
    return firstSuccess(
        strategies_, attempt,
        [](const std::shared_ptr<RequestStrategy>& strategy, const platform::Error& failure) {
            platform::console::printLine("Strategy " + strategy->displayName() +
                                         " failed: " + failure.localizedDescription());
        },
        [] { return platform::NSError("CustomHttpClient", 0, "All request strategies failed."); });
}

DataResult Request::create(const std::shared_ptr<platform::net::URLSession>& session,
                           const RequestOptions& options, const platform::Url& url) const {
    return throughStrategies([&](const std::shared_ptr<RequestStrategy>& strategy) {
        return strategy->sendRequest(session, options, url);
    });
}

DownloadResult Request::createDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                       const RequestOptions& options, const platform::Url& url,
                                       const ProgressHandler& progressHandler) const {
    // Every strategy tried gets the same progress handler, so it may have seen percentages from an
    // attempt that then failed.
    return throughStrategies([&](const std::shared_ptr<RequestStrategy>& strategy) {
        return strategy->sendDownload(session, options, url, progressHandler);
    });
}
