#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Platform/Url.hpp"

namespace platform::net {

// A reply as the URL-loading system hands it over once its header has arrived.
struct URLResponse {
    explicit URLResponse(Url url) : url(std::move(url)) {}

    Url url;
    bool isHTTP = false;
    long statusCode = 0;
    // Field names exactly as received (letter case kept); a field received more than once holds its
    // values joined by ", ".
    std::map<std::string, std::string> headerFields;
    // The stated length of the body, -1 when the reply states none.
    std::int64_t expectedContentLength = -1;
};

}  // namespace platform::net
