#include "Platform/launchd/DiskChannel.hpp"

#include <algorithm>

#include "Platform/launchd/JobError.hpp"
#include "Platform/launchd/LineExchange.hpp"

namespace platform::launchd {
namespace {

constexpr std::string_view kVerb = "detach ";

}  // namespace

std::string DetachRequest::encode() const {
    return std::string(kVerb) + path + "\n";
}

std::optional<DetachRequest> DetachRequest::decode(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (line.size() > kMaximumLine || line.substr(0, kVerb.size()) != kVerb) {
        return std::nullopt;
    }
    std::string_view path = line.substr(kVerb.size());
    bool controlBytes =
        std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (path.empty() || path.front() != '/' || controlBytes) {
        return std::nullopt;
    }
    return DetachRequest{std::string(path)};
}

ControlReply sendDetachRequest(const DetachRequest& request) {
    auto reply = ControlReply::decode(
        exchangeLine(kDiskSocketName, kDiskRendezvous, request.encode(), kDiskReplyTimeout, 4096));
    if (!reply) {
        throw JobError("launchd closed the connection without an answer");
    }
    return *reply;
}

}  // namespace platform::launchd
