#pragma once

#include <sys/types.h>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/launchd/BlessRequest.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// launchd's bless socket for one test, in a folder of the test's own (TARN_LAUNCHD_BLESS_DIR while the
// object lives). It reads each request as launchd does, pinning the peer of the connection, records what
// it got and from whom, and answers with what the test set: "ok" until told otherwise.
class BlessTestServer {
  public:
    struct Received {
        std::string line;  // without its line feed
        std::optional<platform::launchd::BlessRequest> request;
        pid_t peer = 0;  // the connection's pinned peer process
    };
    using Hook = std::function<void(const Received&)>;

    BlessTestServer();
    ~BlessTestServer();
    BlessTestServer(const BlessTestServer&) = delete;
    BlessTestServer& operator=(const BlessTestServer&) = delete;

    void answer(const platform::launchd::BlessReply& reply);
    // The raw line to answer with (its line feed is added); none closes the connection without answering.
    void answerWithLine(std::optional<std::string> line);
    // Called on the server's thread with each request, before it is answered.
    void onRequest(Hook hook);

    std::vector<Received> received() const;

  private:
    void serve();
    void handle(platform::FileDescriptor peer);

    TempDir folder_{"tarn-bless"};
    ScopedEnv env_;
    platform::FileDescriptor listener_;
    platform::FileDescriptor stop_;
    mutable std::mutex mutex_;
    std::optional<std::string> answer_ = "ok";
    Hook hook_;
    std::vector<Received> received_;
    std::thread thread_;
};

}  // namespace tarn::test
