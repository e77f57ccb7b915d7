#pragma once

#include "Common/http/RequestStrategy.hpp"

// What a request client offers; HttpClient is its only implementation.
class HttpClientInterface {
public:
    virtual ~HttpClientInterface() = default;
    virtual DataResult get(const platform::Url& url) = 0;
    virtual DownloadResult download(const platform::Url& downloadUrl,
                                    const ProgressHandler& progressHandler) = 0;
};
