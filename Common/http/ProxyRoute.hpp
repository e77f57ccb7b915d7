#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One discovered proxy route. The host is the proxy as its source wrote it (from an environment variable
// with any scheme and user part, from the system settings the server name); the port is 80 when the
// source gave none or one that did not parse.
class ProxyRoute {
public:
    ProxyRoute(std::string host, std::int64_t port) : host_(std::move(host)), port_(port) {}

    const std::string& host() const { return host_; }
    std::int64_t port() const { return port_; }

private:
    std::string host_;
    std::int64_t port_;
};

using ProxyRoutes = std::vector<std::shared_ptr<const ProxyRoute>>;
