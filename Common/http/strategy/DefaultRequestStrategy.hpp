#pragma once

#include "Common/http/RequestStrategy.hpp"

// Sends through the given session (the platform's shared one, without proxy settings of its own).
class DefaultRequestStrategy : public RequestStrategy {
public:
    DataResult sendRequest(const std::shared_ptr<platform::net::URLSession>& session,
                           const RequestOptions& options, const platform::Url& url) override;
    DownloadResult sendDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                const RequestOptions& options, const platform::Url& url,
                                const ProgressHandler& progressHandler) override;
    std::string displayName() const override { return "DefaultRequestStrategy"; }
};
