#pragma once

#include <httplib.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarn::test {

// An HTTP server on 127.0.0.1 at a free port, serving on a thread of its own while the object lives.
// Handlers are installed by the set-up function before the server starts.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const std::function<void(httplib::Server&)>& setup);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(const std::string& path = "/") const;

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace tarn::test
