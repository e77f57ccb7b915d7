/*
 * Holds the steps that request strategies share: building a data request from the options, and
 * running a download whose result is cut down to the file's location and checksum.
 */
#include "Common/http/RequestStrategy.hpp"

platform::net::URLRequest makeDataRequest(const platform::Url& url, const RequestOptions& options) {
    platform::net::URLRequest request(url, platform::net::CachePolicy::useProtocolCachePolicy, 60.0);
    request.httpMethod = options.method == HttpMethod::POST ? "POST" : "GET";
    return request;
}

DownloadResult downloadWith(const std::shared_ptr<platform::net::URLSession>& session,
                            const platform::Url& url, const ProgressHandler& progressHandler) {
    // The Downloader can be a temporary because download() returns only after the body is in the
    // file.
    Downloader::Result result = Downloader(session, url, nullptr, progressHandler).download();
    return {std::move(result.location), std::move(result.checksum)};
}
