#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/http/helpers/Downloader.hpp"
#include "Platform/Url.hpp"
#include "Platform/net/URLRequest.hpp"
#include "Platform/net/URLResponse.hpp"
#include "Platform/net/URLSession.hpp"

enum class HttpMethod { GET, POST };

// The options every strategy is given. Only data requests read the method; downloads always GET.
struct RequestOptions {
    HttpMethod method = HttpMethod::GET;
};

// A data request's reply: the body and the response.
using DataResult = std::pair<std::string, platform::net::URLResponse>;

// A download's result: the temporary file that holds the body and the reply's checksum header.
struct DownloadResult {
    platform::Url location;
    std::string checksum;
};

// One way of sending a request.
class RequestStrategy {
public:
    virtual ~RequestStrategy() = default;

    virtual DataResult sendRequest(const std::shared_ptr<platform::net::URLSession>& session,
                                   const RequestOptions& options, const platform::Url& url) = 0;
    virtual DownloadResult sendDownload(const std::shared_ptr<platform::net::URLSession>& session,
                                        const RequestOptions& options, const platform::Url& url,
                                        const ProgressHandler& progressHandler) = 0;
    // The name that diagnostics show: the type's name.
    virtual std::string displayName() const = 0;
};

using RequestStrategies = std::vector<std::shared_ptr<RequestStrategy>>;

// A data request as both strategies build it: the protocol's cache policy, a 60-second time-out, POST
// when the options say so and GET otherwise.
platform::net::URLRequest makeDataRequest(const platform::Url& url, const RequestOptions& options);

// One download attempt through the session: a Downloader without delegate; its reply is dropped.
DownloadResult downloadWith(const std::shared_ptr<platform::net::URLSession>& session,
                            const platform::Url& url, const ProgressHandler& progressHandler);
