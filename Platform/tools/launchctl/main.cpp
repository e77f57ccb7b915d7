// launchctl: asks launchd to load or unload a job file:  launchctl load|unload PLIST
#include <filesystem>
#include <string>

#include "Platform/Console.hpp"
#include "Platform/launchd/ControlChannel.hpp"
#include "Platform/launchd/JobError.hpp"

namespace {

using platform::launchd::ControlRequest;

// Status 1 covers a refusal by launchd, a failed exchange and a path that cannot be made absolute;
// 2 means the command line itself was unusable.
constexpr int kRefused = 1;
constexpr int kUsage = 2;

std::optional<ControlRequest::Verb> verbOf(const std::string& word) {
    if (word == "load") {
        return ControlRequest::Verb::load;
    }
    if (word == "unload") {
        return ControlRequest::Verb::unload;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // verbOf() runs only with exactly two arguments, so argv[1] exists; a wrong count and an
    // unknown word both leave verb empty.
    auto verb = argc == 3 ? verbOf(argv[1]) : std::nullopt;
    if (!verb || std::string(argv[2]).empty()) {
        platform::console::printErrorLine("usage: launchctl load|unload PLIST");
        return kUsage;
    }
    // launchd reads the file from its own working folder, so it gets the whole path.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argv[2], error);
    if (error) {
        platform::console::printErrorLine("launchctl: " + std::string(ControlRequest::verbName(*verb)) + " " +
                                          argv[2] + ": " + error.message());
        return kRefused;
    }
    // Normalizing works on the text alone: "/jobs/old/../a.plist" becomes "/jobs/a.plist" without
    // a look at the disk.
    ControlRequest request{*verb, path.lexically_normal().string()};
    std::string what = std::string(ControlRequest::verbName(*verb)) + " " + request.path;
    // A request that does not survive its own encoding is not sent and counts as a usage error,
    // status 2, not as a refusal.
    if (!ControlRequest::decode(request.encode())) {
        platform::console::printErrorLine("launchctl: " + what + ": not a path launchd can be given");
        return kUsage;
    }
    try {
        auto reply = platform::launchd::sendControlRequest(request);
        if (!reply.ok) {
            platform::console::printErrorLine("launchctl: " + what + ": " + reply.message);
            return kRefused;
        }
        return 0;
    } catch (const platform::Error& error) {
        platform::console::printErrorLine("launchctl: " + what + ": " + error.localizedDescription());
        return kRefused;
    }
}
