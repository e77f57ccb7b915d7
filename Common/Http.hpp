#pragma once

#include <optional>
#include <string>

#include "Common/DataStructs.hpp"
#include "Common/http/RequestStrategy.hpp"
#include "Platform/Url.hpp"
#include "Platform/net/URLResponse.hpp"

// The network layer's entry for the installer steps. Each request builds a fresh client, so it tries
// the proxy routes discovered at that moment and then goes direct.
class Http {
public:
    Http() = delete;

    // The version record at the URL. The first route that answers must answer with status 200
    // (requestFailed otherwise); the body must decode as a VersionInfo (JsonError otherwise).
    static VersionInfo getJson(const platform::Url& url);
    // The package at `from` in a temporary file, with the checksum header of its reply.
    static DownloadResult downloadFile(const platform::Url& from, const ProgressHandler& progressHandler);
    // A header field of an HTTP reply, looked up by exactly this name (letter case included).
    static std::optional<std::string> extractHeader(const std::string& name,
                                                    const platform::net::URLResponse& response);
};
