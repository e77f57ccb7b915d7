/*
 * Fetches the version record, downloads the package and reads reply headers, with a new HttpClient
 * for each request. The status code is judged here for the version record alone; downloadFile
 * hands back the client's result as it is.
 */
#include "Common/Http.hpp"

#include "Common/JsonUtil.hpp"
#include "Common/http/HttpClient.hpp"
#include "Common/http/NetworkError.hpp"

VersionInfo Http::getJson(const platform::Url& url) {
    auto [body, response] = HttpClient().get(url);
    // A reply that is not HTTP has no status to judge, so its body goes straight to the decoder.
    // For HTTP, even another success status such as 204 is refused.
    if (response.isHTTP && response.statusCode != 200) {
        throw NetworkError::requestFailed(
            "Unable to get version info for Tarnwick Brennock at this time: Got " +
            std::to_string(response.statusCode));
    }
    return JsonUtil::parse<VersionInfo>(body);
}

DownloadResult Http::downloadFile(const platform::Url& from, const ProgressHandler& progressHandler) {
    return HttpClient().download(from, progressHandler);
}

std::optional<std::string> Http::extractHeader(const std::string& name,
                                               const platform::net::URLResponse& response) {
    if (!response.isHTTP) {
        return std::nullopt;
    }
    auto it = response.headerFields.find(name);
    if (it == response.headerFields.end()) {
        return std::nullopt;
    }
    return it->second;
}
