#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/integration/xpc/LineProcess.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/XpcTestService.hpp"

namespace tarn::test {

// The helper's Mach service for a test of the app's side: the transport's signed test server in a process
// of its own, serving the helper's four routes as "tarnwick.Corvex" in a rendezvous folder of the test's
// own (see TransportTestServer.cpp for its options). It stands in for the blessed helper, which launchd
// would start; the test program itself is signed by the build's team, as the app is.
class HelperProcess {
  public:
    enum class Team { build, other };

    explicit HelperProcess(std::vector<std::string> options = {}, Team team = Team::build);

    // The requests the server's handlers got so far, in order: "setChecksum TEXT", "setPKGLocation PATH",
    // "installPKG", "uninstall".
    std::vector<std::string> handled();

  private:
    TestRendezvous rendezvous_;
    ScopedEnv env_;
    std::unique_ptr<LineProcess> server_;
    std::vector<std::string> handled_;
};

}  // namespace tarn::test
