#pragma once

#include <optional>

#include "Platform/net/ProxyDictionary.hpp"

namespace platform::net {

// What a URL session is made from. The default configuration has no proxy dictionary (no proxy at all:
// the proxy environment variables are never consulted here), a 60-second request time-out and a
// resource time-out of seven days.
struct SessionConfiguration {
    static SessionConfiguration defaultConfiguration() { return {}; }

    std::optional<ProxyDictionary> connectionProxyDictionary;
    // The longest wait for the connection or for the next bytes; reset whenever data arrives.
    double timeoutIntervalForRequest = 60.0;
    // The limit for the whole transfer.
    double timeoutIntervalForResource = 7 * 24 * 3600.0;
};

}  // namespace platform::net
