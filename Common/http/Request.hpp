#pragma once

#include "Common/http/RequestStrategy.hpp"

// Sends one request through the strategies in order: the first that returns wins, each failure is
// printed ("Strategy NAME failed: DESCRIPTION") and the next is tried; when all have failed the caller
// gets "All request strategies failed." (domain "CustomHttpClient", code 0).
class Request {
public:
    explicit Request(RequestStrategies strategies) : strategies_(std::move(strategies)) {}

    const RequestStrategies& strategies() const { return strategies_; }

    DataResult create(const std::shared_ptr<platform::net::URLSession>& session,
                      const RequestOptions& options, const platform::Url& url) const;
    DownloadResult createDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                  const RequestOptions& options, const platform::Url& url,
                                  const ProgressHandler& progressHandler) const;

private:
    template <class Attempt>
    auto throughStrategies(Attempt&& attempt) const;

    RequestStrategies strategies_;
};
