#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/xpc/Listener.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XpcRecorder.hpp"

namespace tarn::test {

// A rendezvous folder of the test's own, in the test setting, while the object lives.
class TestRendezvous {
  public:
    TestRendezvous();
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    TempDir dir_{"tarn-xpc"};
    ScopedEnv env_;
};

// An XPC service inside the test process. Each request is handed to the serve function on its peer
// connection's queue (by default it is answered with its "value" echoed); every event of every peer
// connection is recorded, and the peer connections are kept until the service goes away.
class XpcTestService {
  public:
    using Serve = std::function<void(const platform::xpc::Object& request)>;

    explicit XpcTestService(const std::string& name, Serve serve = echo, bool resume = true);
    ~XpcTestService();
    XpcTestService(const XpcTestService&) = delete;
    XpcTestService& operator=(const XpcTestService&) = delete;

    static void echo(const platform::xpc::Object& request);

    platform::xpc::Listener& listener() { return *listener_; }
    const XpcRecorder& peerEvents() const { return peerEvents_; }
    std::vector<std::shared_ptr<platform::xpc::Connection>> peers() const;

  private:
    struct Peers {
        std::mutex mutex;
        std::vector<std::shared_ptr<platform::xpc::Connection>> connections;
    };
    XpcRecorder peerEvents_;
    std::shared_ptr<Peers> peers_ = std::make_shared<Peers>();
    std::shared_ptr<platform::xpc::Listener> listener_;
};

}  // namespace tarn::test
