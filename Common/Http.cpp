#include "Common/Http.hpp"

#include "Common/http/HttpClient.hpp"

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
