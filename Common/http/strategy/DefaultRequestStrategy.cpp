/*
 * Sends requests and downloads straight over the caller's session; nothing is caught or retried
 * here, so a failure goes directly to the caller.
 */
#include "Common/http/strategy/DefaultRequestStrategy.hpp"

DataResult DefaultRequestStrategy::sendRequest(const std::shared_ptr<platform::net::URLSession>& session,
                                               const RequestOptions& options, const platform::Url& url) {
    return session->data(makeDataRequest(url, options));
}

// The options play no part in a download: only the URL and progress handler are passed on.
DownloadResult DefaultRequestStrategy::sendDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                                    const RequestOptions&, const platform::Url& url,
                                                    const ProgressHandler& progressHandler) {
    return downloadWith(session, url, progressHandler);
}
