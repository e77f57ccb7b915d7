#pragma once

#include <memory>
#include <string>

#include "Platform/Subprocess.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// A real HTTP proxy (tinyproxy) on a free loopback port, started with a configuration of its own and
// stopped when the object goes away. It adds a "Via" header to what it forwards.
class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", as a proxy environment variable names it.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    bool start(int port);

    TempDir dir_{"tarn-tinyproxy"};
    std::unique_ptr<platform::Subprocess> process_;
    int port_ = -1;
};

}  // namespace tarn::test
