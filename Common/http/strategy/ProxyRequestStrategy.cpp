/*
 * Sends requests and downloads through discovered proxies, moving from one route to the next on
 * failure. Both public sends hand a per-route attempt to throughRoutes, which reports an attempt's
 * failure by its exception. An attempt first builds a session bound to its route, then either
 * waits for a data task's completion or runs the shared download helper. The route list is filled
 * at construction and reused by later sends.
 */
#include "Common/http/strategy/ProxyRequestStrategy.hpp"

#include <future>

#include "Common/http/FirstSuccess.hpp"
#include "Common/http/SelectProxyRoutes.hpp"
#include "Platform/Console.hpp"

namespace {

constexpr double kProxyTimeout = 10.0;
constexpr const char* kDomain = "ProxyRequestStrategy";

}  // namespace

ProxyRequestStrategy::ProxyRequestStrategy(SessionFactory makeSession)
    : proxyUrls(SelectProxyRoutes().getProxyRoutes()), makeSession_(std::move(makeSession)) {}

// The return type is deduced from the body, so this definition has to stay above the two senders
// that call it. One template thereby serves both DataResult and DownloadResult attempts.
template <class Attempt>
auto ProxyRequestStrategy::throughRoutes(Attempt&& attempt) {
    return firstSuccess(
        proxyUrls, [&](const std::shared_ptr<const ProxyRoute>& route) { return attempt(*route); },
        [](const std::shared_ptr<const ProxyRoute>& route, const platform::Error& failure) {
            platform::console::printLine("Proxy " + route->host() +
                                         " failed: " + failure.localizedDescription());
        },
        [] { return platform::NSError(kDomain, 0, "All proxy requests failed."); });
}

DataResult ProxyRequestStrategy::sendRequest(const std::shared_ptr<platform::net::URLSession>&,
                                             const RequestOptions& options, const platform::Url& url) {
    return throughRoutes([&](const ProxyRoute& route) { return sendRequestWithProxy(route, options, url); });
}

DownloadResult ProxyRequestStrategy::sendDownload(const std::shared_ptr<platform::net::URLSession>&,
                                                  const RequestOptions&, const platform::Url& url,
                                                  const ProgressHandler& progressHandler) {
    return throughRoutes(
        [&](const ProxyRoute& route) { return downloadRequestWithProxy(route, url, progressHandler); });
}

platform::net::ProxyDictionary ProxyRequestStrategy::createProxyConfig(const ProxyRoute& route) const {
    namespace key = platform::net::proxykey;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // host beginning with "https" selects the three HTTPS keys, any other host the HTTP ones.
    bool https = route.host().rfind("https", 0) == 0;
    return {{https ? key::httpsEnable : key::httpEnable, std::int64_t{1}},
            {https ? key::httpsProxy : key::httpProxy, route.host()},
            {https ? key::httpsPort : key::httpPort, route.port()}};
}

std::shared_ptr<platform::net::URLSession> ProxyRequestStrategy::proxiedSession(
    const ProxyRoute& route) const {
    auto configuration = platform::net::SessionConfiguration::defaultConfiguration();
    configuration.connectionProxyDictionary = createProxyConfig(route);
    configuration.timeoutIntervalForRequest = kProxyTimeout;
    // This limit spans the whole transfer, so a download through a route has 10 seconds in total,
    // not just between packets.
    configuration.timeoutIntervalForResource = kProxyTimeout;
    return makeSession_(std::move(configuration));
}

DataResult ProxyRequestStrategy::sendRequestWithProxy(const ProxyRoute& route, const RequestOptions& options,
                                                      const platform::Url& url) {
    auto session = proxiedSession(route);
    // The completion writes to this local by reference, so the function must not return before a
    // result has been delivered.
    std::promise<DataResult> outcome;
    auto task = session->dataTask(
        makeDataRequest(url, options),
        [&](std::optional<std::string> body, std::optional<platform::net::URLResponse> response,
            std::optional<platform::NSError> error) {
            // An error takes precedence: a body or response that comes with it is dropped.
            if (error) {
                outcome.set_exception(std::make_exception_ptr(*error));
            } else if (body && response) {
                outcome.set_value({std::move(*body), std::move(*response)});
            } else {
                // A completion with neither an error nor a full reply must still settle the
                // promise, or the wait below would not end.
                outcome.set_exception(
                    std::make_exception_ptr(platform::NSError(kDomain, 1, "Unknown error")));
            }
        });
    // Tasks are created suspended; without this call the completion would not run.
    task->resume();
    // Blocks the calling thread, then returns the reply or rethrows the stored error, which makes
    // this route count as failed.
    return outcome.get_future().get();
}

DownloadResult ProxyRequestStrategy::downloadRequestWithProxy(const ProxyRoute& route,
                                                              const platform::Url& url,
                                                              const ProgressHandler& progressHandler) {
    return downloadWith(proxiedSession(route), url, progressHandler);
}
