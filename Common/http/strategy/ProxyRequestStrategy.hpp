#pragma once

#include <functional>

#include "Common/http/ProxyRoute.hpp"
#include "Common/http/RequestStrategy.hpp"
#include "Platform/net/ProxyDictionary.hpp"
#include "Platform/net/SessionConfiguration.hpp"

// Tries every discovered proxy route in order, each through a session of its own configured for that
// one proxy with 10-second request and resource time-outs. The first reply wins whatever its status;
// each failure is printed ("Proxy HOST failed: DESCRIPTION") and the next route is tried; when all have
// failed (or there is none): "All proxy requests failed." (domain "ProxyRequestStrategy", code 0).
class ProxyRequestStrategy : public RequestStrategy {
public:
    using SessionFactory =
        std::function<std::shared_ptr<platform::net::URLSession>(platform::net::SessionConfiguration)>;

    // Runs proxy discovery. The session factory can be replaced only so that tests can reach
    // completions that the URL-loading system does not produce.
    explicit ProxyRequestStrategy(SessionFactory makeSession = &platform::net::URLSession::make);

    // The given session is not used: each route has a session of its own.
    DataResult sendRequest(const std::shared_ptr<platform::net::URLSession>& session,
                           const RequestOptions& options, const platform::Url& url) override;
    DownloadResult sendDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                const RequestOptions& options, const platform::Url& url,
                                const ProgressHandler& progressHandler) override;
    std::string displayName() const override { return "ProxyRequestStrategy"; }

private:
    DataResult sendRequestWithProxy(const ProxyRoute& route, const RequestOptions& options,
                                    const platform::Url& url);
    platform::net::ProxyDictionary createProxyConfig(const ProxyRoute& route) const;
    DownloadResult downloadRequestWithProxy(const ProxyRoute& route, const platform::Url& url,
                                            const ProgressHandler& progressHandler);
    std::shared_ptr<platform::net::URLSession> proxiedSession(const ProxyRoute& route) const;
    template <class Attempt>
    auto throughRoutes(Attempt&& attempt);

    ProxyRoutes proxyUrls;
    SessionFactory makeSession_;
};
