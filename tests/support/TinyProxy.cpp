#include "tests/support/TinyProxy.hpp"

#include "tests/support/LoopbackPorts.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tarn::test {

TinyProxy::TinyProxy() {
    // tinyproxy cannot pick a port itself: take a free one and try again if another process got it first.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(closedLoopbackPort())) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not start");
}

bool TinyProxy::start(int port) {
    std::string config = dir_ / "tinyproxy.conf";
    writeFile(config, "Port " + std::to_string(port) +
                          "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Info\n"
                          "ViaProxyName \"tinyproxy\"\n"
                          "LogFile \"" +
                          (dir_ / "tinyproxy.log").string() + "\"\n");
    process_ = platform::Subprocess::launch("/usr/bin/tinyproxy", {"-d", "-c", config},
                                            platform::ChildOutput::discard);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_->exitStatusIfEnded()) {
            process_.reset();
            return false;
        }
        if (acceptsConnections(port)) {
            // Someone else may hold the port: then tinyproxy ends shortly after failing to bind it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (process_->exitStatusIfEnded()) {
                process_.reset();
                return false;
            }
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    process_->terminate();
    process_->waitUntilExit();
    process_.reset();
    return false;
}

TinyProxy::~TinyProxy() {
    if (process_) {
        process_->terminate();
        process_->waitUntilExit();
    }
}

}  // namespace tarn::test
