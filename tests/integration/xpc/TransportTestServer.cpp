// The transport's test server, a TransportServer in a process of its own:
//   transport-server SERVICE [--accept-team TEAM] [--sleep-ms N] [--install-reply true|false|check]
// It accepts clients of its own team, or of TEAM. It prints "ready" once it serves, "handled ROUTE ..."
// for every request a handler of its own gets and "error: DESCRIPTION" for every error the transport
// hands its error handler.
//   setChecksum     empty text: MissingChecksum; otherwise stores it
//   setPKGLocation  stores the text
//   installPKG      InstallPKGError until a checksum is stored; then the --install-reply (true by
//                   default), or with "check" the helper's digest check of the file at the stored path:
//                   FileNotFoundError or InvalidChecksum with the helper's texts, true when it matches
//   uninstall       ends the process while handling the request
//   tests/sleep     sleeps, counting the requests in flight; replies true
//   tests/plainFailure  throws a std::runtime_error
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/TransportServer.hpp"
#include "Platform/Console.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/Sha256.hpp"
#include "tests/integration/xpc/TransportTestRoutes.hpp"

using transport::PeerRequirement;
using transport::PeerRole;
using transport::TransportServer;
namespace routes = tarn::test::transport_routes;

namespace {

struct Options {
    std::string service;
    std::optional<std::string> acceptTeam;
    int sleepMs = 400;
    std::string installReply = "true";
};

std::optional<Options> parse(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.service = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--accept-team") {
            options.acceptTeam = argv[i + 1];
        } else if (name == "--sleep-ms") {
            options.sleepMs = std::atoi(argv[i + 1]);
        } else if (name == "--install-reply") {
            options.installReply = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

class Handlers {
  public:
    Handlers(int sleepMs, std::string installReply)
        : sleepMs_(sleepMs), installReply_(std::move(installReply)) {}

    void setChecksum(const std::string& checksum) {
        platform::console::printLine("handled setChecksum " + checksum);
        if (checksum.empty()) {
            throw XPCActionError::MissingChecksum("Invalid checksum: empty");
        }
        std::lock_guard lock(mutex_);
        checksum_ = checksum;
    }
    void setPKGLocation(const std::string& path) {
        platform::console::printLine("handled setPKGLocation " + path);
        std::lock_guard lock(mutex_);
        location_ = path;
    }
    bool installPKG() {
        platform::console::printLine("handled installPKG");
        std::lock_guard lock(mutex_);
        if (checksum_.empty()) {
            throw XPCActionError::InstallPKGError("Installation failed", "installer: no checksum was set");
        }
        if (installReply_ == "check") {
            checkPackage();
        }
        return installReply_ != "false";
    }
    bool sleep() {
        platform::console::printLine("handled sleep, in flight " + std::to_string(++inFlight_));
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs_));
        --inFlight_;
        return true;
    }

  private:
    // The helper's own check before it installs, with its texts.
    void checkPackage() const {
        if (!platform::fs::fileExists(location_)) {
            throw XPCActionError::FileNotFoundError("PKG file does not exist at the location");
        }
        std::string digest = platform::crypto::hexString(platform::crypto::sha256OfFile(location_));
        if (digest != checksum_) {
            throw XPCActionError::InvalidChecksum(
                "PKG file checksum does not match expected checksum. Expected: " + checksum_ +
                ", Got: " + digest);
        }
    }

    const int sleepMs_;
    const std::string installReply_;
    std::atomic<int> inFlight_ = 0;
    std::mutex mutex_;
    std::string checksum_;
    std::string location_;
};

void registerRoutes(TransportServer& server, const std::shared_ptr<Handlers>& handlers) {
    server.registerRoute(XPCRoutes::setChecksum(),
                         [handlers](const std::string& text) { handlers->setChecksum(text); });
    server.registerRoute(XPCRoutes::setPKGLocation(),
                         [handlers](const std::string& path) { handlers->setPKGLocation(path); });
    server.registerRoute(XPCRoutes::installPKG(), [handlers] { return handlers->installPKG(); });
    server.registerRoute(XPCRoutes::uninstall(), [] {
        platform::console::printLine("handled uninstall");
        std::exit(0);
    });
    server.registerRoute(routes::sleep(), [handlers] { return handlers->sleep(); });
    server.registerRoute(routes::plainFailure(), [] {
        platform::console::printLine("handled plainFailure");
        throw std::runtime_error("plain failure");
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(argc, argv);
    if (!options) {
        platform::console::printErrorLine(
            "usage: transport-server SERVICE [--accept-team TEAM] [--sleep-ms N] [--install-reply "
            "true|false|check]");
        return 2;
    }
    std::shared_ptr<TransportServer> server;
    try {
        PeerRequirement requirement = options->acceptTeam
                                          ? PeerRequirement::ofTeam(options->acceptTeam, PeerRole::server)
                                          : PeerRequirement::ofOwnTeam(PeerRole::server);
        server = TransportServer::create(options->service, std::move(requirement));
    } catch (const platform::Error& error) {
        platform::console::printLine("cannot serve: " + error.description());
        return 1;
    }
    registerRoutes(*server, std::make_shared<Handlers>(options->sleepMs, options->installReply));
    server->setErrorHandler([](const transport::TransportError& error) {
        platform::console::printLine("error: " + error.description());
    });
    // Clients that connect before start are held until then.
    platform::console::printLine("ready");
    server->startAndBlock();
}
