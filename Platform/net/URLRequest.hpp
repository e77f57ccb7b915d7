#pragma once

#include <map>
#include <string>

#include "Platform/Url.hpp"

namespace platform::net {

// Cache policies are accepted for the platform's sake; nothing is cached, so they have no effect.
enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData, returnCacheDataElseLoad };

// One HTTP request: the platform's defaults are GET, the protocol's cache policy and a 60-second
// time-out (the longest wait for the connection or for the next bytes).
struct URLRequest {
    explicit URLRequest(Url url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60.0)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    Url url;
    CachePolicy cachePolicy;
    double timeoutInterval;
    std::string httpMethod = "GET";
    std::map<std::string, std::string> headerFields;
    std::string httpBody;
};

}  // namespace platform::net
