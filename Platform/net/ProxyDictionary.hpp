#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace platform::net {

// A connection proxy dictionary: the platform's proxy keys (text) mapped to integers or texts.
using ProxyValue = std::variant<std::int64_t, std::string>;
using ProxyDictionary = std::map<std::string, ProxyValue>;

// The key names of the platform's network proxy settings.
namespace proxykey {
inline constexpr const char* httpEnable = "kCFNetworkProxiesHTTPEnable";
inline constexpr const char* httpProxy = "kCFNetworkProxiesHTTPProxy";
inline constexpr const char* httpPort = "kCFNetworkProxiesHTTPPort";
inline constexpr const char* httpsEnable = "kCFNetworkProxiesHTTPSEnable";
inline constexpr const char* httpsProxy = "kCFNetworkProxiesHTTPSProxy";
inline constexpr const char* httpsPort = "kCFNetworkProxiesHTTPSPort";
}  // namespace proxykey

}  // namespace platform::net
