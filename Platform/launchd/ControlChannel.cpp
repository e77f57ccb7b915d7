#include "Platform/launchd/ControlChannel.hpp"

#include "Platform/launchd/JobError.hpp"
#include "Platform/launchd/LineExchange.hpp"

namespace platform::launchd {

ControlReply sendControlRequest(const ControlRequest& request) {
    auto reply = ControlReply::decode(exchangeLine(kControlSocketName, kControlRendezvous, request.encode(),
                                                   kControlReplyTimeout, ControlRequest::kMaximumLine));
    if (!reply) {
        throw JobError("launchd closed the connection without an answer");
    }
    return *reply;
}

}  // namespace platform::launchd
