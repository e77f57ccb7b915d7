#pragma once

#include "Common/http/HttpClientInterface.hpp"

// The request client built for one call: the platform's shared session and two strategies, every
// discovered proxy route first, then direct.
class HttpClient : public HttpClientInterface {
public:
    // Runs proxy discovery.
    HttpClient();

    const std::shared_ptr<platform::net::URLSession>& getSession() const { return session; }
    const RequestStrategies& getStrategies() const { return strategies; }

    DataResult get(const platform::Url& url) override;
    DownloadResult download(const platform::Url& downloadUrl,
                            const ProgressHandler& progressHandler) override;

private:
    std::shared_ptr<platform::net::URLSession> session;
    RequestStrategies strategies;
};
