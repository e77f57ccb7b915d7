#include "tests/support/LoopbackHttpServer.hpp"

#include <chrono>
#include <stdexcept>

// cpp-httplib comes as a shared library built without ThreadSanitizer: its function-local statics
// are guarded by checks the sanitizer cannot see, so the reads and writes that it makes through the
// sanitizer's interceptors are not ours to judge. Defined here, so that every test program that serves
// HTTP links it.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace tarn::test {

LoopbackHttpServer::LoopbackHttpServer(const std::function<void(httplib::Server&)>& setup)
    : LoopbackHttpServer(std::make_unique<httplib::Server>(), "http", setup) {}

LoopbackHttpServer::LoopbackHttpServer(X509* certificate, EVP_PKEY* key,
                                       const std::function<void(httplib::Server&)>& setup)
    : LoopbackHttpServer(std::make_unique<httplib::SSLServer>(certificate, key), "https", setup) {}

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                                       const std::function<void(httplib::Server&)>& setup)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
    if (!server_->is_valid()) {
        throw std::runtime_error("the test server cannot serve (certificate or key refused)");
    }
    setup(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("no loopback port for the test server");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has started listening.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    server_->stop();
    thread_.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tarn::test
