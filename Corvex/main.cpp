// tarnwick.Corvex, the privileged helper. Started by launchd without arguments it serves the app over
// XPC; "uninstall [PID]" removes its job and executable; "--install" installs the product unattended.
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Logger.hpp"
#include "Corvex/CLIInstaller.hpp"
#include "Corvex/helpers/PackageInstallation.hpp"
#include "Corvex/helpers/TarnXPCError.hpp"
#include "Corvex/helpers/TarnXPCServer.hpp"
#include "Corvex/helpers/Uninstaller.hpp"
#include "Platform/Console.hpp"
#include "Platform/ProcessInfo.hpp"

Logger& logger() {
    static Logger instance = Logger::getLogger("LantrelHelper.log");
    return instance;
}

namespace {

constexpr const char* kInstallCommand = "--install";
constexpr pid_t kLaunchdProcessId = 1;
constexpr int kFailureStatus = 1;

// The error's case and payload (or the platform's full text), kept to one line.
std::string describe(const platform::Error& error) {
    std::string text = dynamic_cast<const platform::CaseError*>(&error)
                           ? error.typeName() + "." + error.description()
                           : error.description();
    std::string line;
    for (char c : text) {
        line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return line;
}

// A command-line mode runs to its end and exits with status 0; a failure stops it at the failing step,
// names the error in one line on standard error and exits with a failure status.
template <class Mode>
[[noreturn]] void runCommandLineMode(const std::string& word, Mode&& mode) {
    std::string failure;
    try {
        mode();
        std::exit(0);
    } catch (const platform::Error& error) {
        failure = describe(error);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    platform::console::printErrorLine(platform::process::processName() + " " + word + " failed: " + failure);
    std::exit(kFailureStatus);
}

[[noreturn]] void serve() {
    if (platform::process::parentProcessId() != kLaunchdProcessId) {
        logger().info("Nothing to do. Exiting...");
        std::exit(0);
    }
    logger().info("Starting XPCServer...");
    removeAbandonedPackageCopies();
    TarnXPCServer server;
    try {
        server.start();
    } catch (const TarnXPCError& error) {
        logger().error("Unable to start XPC server: " + error.localizedDescription());
        std::exit(0);
    }
}

void removeSelf(const std::vector<std::string>& words) {
    logger().info("Cleanning up online installer artefacts");
    Uninstaller::uninstallFromCommandLine(words);
}

void installUnattended() {
    logger().info("Silance mode enabled");
    removeAbandonedPackageCopies();
    CLIInstaller installer(logger());
    installer.settings.load();
    VersionInfo versionInfo = installer.getVersionInfo();
    logger().info("Version " + versionInfo.version + " is available");
    logger().info("Donwloading installer...");
    platform::Url downloaded = installer.downloadInstaller(versionInfo);
    logger().info("done");
    logger().info("Installing...");
    platform::Url location = installer.movePKGToWorkingDir(downloaded);
    installer.installPKG(versionInfo, location.path());
    logger().info("done");
}

}  // namespace

int main(int argc, char** argv) {
    logger().info("Tarnwick Online Installer");
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        serve();
    }
    if (words[0] == Uninstaller::uninstallCommand) {
        runCommandLineMode(words[0], [&] { removeSelf(words); });
    }
    if (words[0] == kInstallCommand) {
        runCommandLineMode(words[0], installUnattended);
    }
    return 0;
}
