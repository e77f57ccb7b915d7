#include "tests/unit/Lantrel/HelperProcess.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrefix = "handled ";

}  // namespace

HelperProcess::HelperProcess(std::vector<std::string> options, Team team) {
    env_.set("TARN_CODESIGN_ANCHOR", std::string(TARN_SIGNING_DIR) + "/root.pem");
    std::string program = std::string(TARN_TRANSPORT_PROGRAMS) +
                          (team == Team::build ? "/transport-server-team" : "/transport-server-other-team");
    if (team == Team::other) {
        // It lets the app in, so that the app is the one that refuses.
        options.insert(options.end(), {"--accept-team", TARN_SIGNING_TEAM_ID});
    }
    options.insert(options.begin(), "tarnwick.Corvex");
    server_ = std::make_unique<LineProcess>(program, options);
    if (!server_->waitForLine("ready")) {
        throw std::runtime_error("The helper's test server did not start: " +
                                 testing::PrintToString(server_->lines()));
    }
}

std::vector<std::string> HelperProcess::handled() {
    // A handler prints its line before the reply goes out, so whatever a finished call caused is there.
    while (auto line = server_->nextLine(50ms)) {
        if (line->rfind(kPrefix, 0) == 0) {
            handled_.push_back(line->substr(std::string(kPrefix).size()));
        }
    }
    return handled_;
}

}  // namespace tarn::test
