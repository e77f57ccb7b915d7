#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Common/http/ProxyRoute.hpp"
#include "Platform/Regex.hpp"

// Discovers the proxy routes to try, in order: the proxy environment variables, then the system's web
// proxy settings of the Wi-Fi and Ethernet services. Discovery never fails; whatever cannot be read is
// skipped.
class SelectProxyRoutes {
public:
    // The shell can be replaced only so that tests can make it impossible to start.
    explicit SelectProxyRoutes(std::string shellPath = "/bin/bash");

    ProxyRoutes getProxyRoutes() const;

private:
    void addProxyIfExists(ProxyRoutes& proxies, const char* envVarLower, const char* envVarUpper) const;
    // The command's standard output and standard error together.
    std::string runCommand(const std::string& command) const;
    ProxyRoutes getMacOSSystemProxies() const;
    std::pair<std::string, std::optional<std::int64_t>> extractHostAndPort(std::string_view from) const;

    platform::Regex portRegex;
    std::string shellPath_;
};
