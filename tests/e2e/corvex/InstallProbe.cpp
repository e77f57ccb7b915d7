// Runs the helper's package installation in-process, so that a test can shorten its time-out:
//   install-probe actions|cli PATH CHECKSUM|--none TIMEOUT
// "actions" installs through the route state (Actions, the checksum as "setChecksum" would leave it),
// "cli" through the unattended run's installer (CLIInstaller, "--none" for a record without checksum).
// Prints one JSON object: {"result": true} or {"done": true}, or the error's "type", "description",
// "texts" (an error enumeration's payload) and "code" (a domain error's).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "Common/Logger.hpp"
#include "Corvex/Actions.hpp"
#include "Corvex/CLIInstaller.hpp"

Logger& logger() {
    static Logger instance = Logger::getLogger("InstallProbe.log");
    return instance;
}

namespace {

nlohmann::json describe(const platform::Error& error) {
    nlohmann::json out = {{"type", error.typeName()}, {"description", error.description()}};
    if (const auto* cases = dynamic_cast<const platform::CaseError*>(&error)) {
        out["texts"] = cases->payload();
    }
    if (const auto* domain = dynamic_cast<const platform::NSError*>(&error)) {
        out["code"] = domain->code();
    }
    return out;
}

nlohmann::json install(const std::string& variant, const std::string& path, const std::string& checksum,
                       double timeout) {
    if (variant == "actions") {
        Actions actions(checksum == "--none" ? "" : checksum, path, 120);
        actions.setPkgCommandTimeoutSeconds(timeout);
        return {{"result", actions.installPKG()}};
    }
    CLIInstaller installer(logger());
    installer.setPkgCommandTimeoutSeconds(timeout);
    VersionInfo record{"4.2.0", "http://127.0.0.1/TarnwickDesktop.pkg", std::nullopt};
    if (checksum != "--none") {
        record.checksum = checksum;
    }
    installer.installPKG(record, path);
    return {{"done", true}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: install-probe actions|cli PATH CHECKSUM|--none TIMEOUT\n");
        return 2;
    }
    nlohmann::json outcome;
    try {
        outcome = install(argv[1], argv[2], argv[3], std::stod(argv[4]));
    } catch (const platform::Error& error) {
        outcome = describe(error);
    }
    std::printf("%s\n", outcome.dump().c_str());
    return 0;
}
