#include "DiskServer.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PeerAnswer.hpp"
#include "Platform/MountedVolumes.hpp"
#include "Platform/launchd/DiskChannel.hpp"
#include "Platform/launchd/JobError.hpp"

namespace launchd {
namespace {

using platform::launchd::ControlReply;
using platform::launchd::DetachRequest;

ControlReply refusal(const std::string& why) {
    return ControlReply{false, why};
}

// The system's texts for the failures a detach meets.
std::string reasonOf(int error) {
    switch (error) {
        case ENOENT:
            return "No such file or directory";
        case EBUSY:
            return "Resource busy";
        case EPERM:
            return "Operation not permitted";
        default:
            return std::strerror(error);
    }
}

bool isMountPoint(const std::string& path) {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    for (const auto& point : platform::volumes::mountPointsOf(text.str())) {
        if (point == path) {
            return true;
        }
    }
    return false;
}

// The volumes' folder is root's, and no one else may put anything in it.
bool isSystemVolumesFolder() {
    struct stat info {};
    return ::lstat(platform::launchd::kVolumesFolder, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

DiskServer::DiskServer() {
    try {
        socket_ = std::make_unique<platform::StrangerSocket>(
            "launchd: disk", platform::launchd::kDiskSocketName, platform::launchd::kDiskRendezvous,
            platform::StrangerLimits{}, 0, [](platform::StrangerSocket::Request request) {
                std::optional<DetachRequest> detachRequest = DetachRequest::decode(request.line);
                ControlReply reply =
                    detachRequest ? detach(detachRequest->path) : refusal("Not a well-formed request");
                answerPeer(request.socket, reply.encode());
            });
    } catch (const platform::Error& error) {
        throw platform::launchd::JobError("Cannot listen for disk requests: " + error.localizedDescription());
    }
}

ControlReply DiskServer::detach(const std::string& path) {
    std::filesystem::path given(path);
    std::filesystem::path volumes(platform::launchd::kVolumesFolder);
    std::string name = given.filename().string();
    // The path itself, as given: nothing that "..", "." or a doubled slash would make of it.
    if (given.parent_path() != volumes || name.empty() || name == "." || name == ".." ||
        given.lexically_normal() != given) {
        return refusal("only a volume mounted at " + volumes.string() + "/NAME can be detached");
    }
    if (!isSystemVolumesFolder()) {
        return refusal(volumes.string() + " is not the system's folder of volumes");
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return refusal(reasonOf(errno));
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || !isMountPoint(path)) {
        return refusal(path + " is not a mounted volume");
    }
    if (::umount2(path.c_str(), UMOUNT_NOFOLLOW) != 0) {
        return refusal(reasonOf(errno));
    }
    return ControlReply{};
}

}  // namespace launchd
