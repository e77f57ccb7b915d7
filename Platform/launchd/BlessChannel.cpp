#include "Platform/launchd/BlessChannel.hpp"

#include <cstdlib>

#include "Platform/launchd/JobError.hpp"
#include "Platform/launchd/LineExchange.hpp"

namespace platform::launchd {

xpc::RendezvousSetting blessRendezvous() {
    const char* folder = std::getenv(kBlessFolderVariable);
    if (folder && *folder) {
        return {folder, true};
    }
    return {kBlessFolder, false};
}

BlessReply sendBlessRequest(const BlessRequest& request) {
    std::string line = exchangeLine(kBlessSocketName, blessRendezvous(), request.encode(), kBlessReplyTimeout,
                                    BlessRequest::kMaximumLine);
    if (line.empty()) {
        throw JobError("launchd closed the connection without an answer");
    }
    auto reply = BlessReply::decode(line);
    if (!reply) {
        throw JobError("launchd gave no valid answer");
    }
    return *reply;
}

}  // namespace platform::launchd
