// hdiutil: detaches a mounted disk image's volume through launchd's disk socket:  hdiutil detach PATH
// Prints "\"NAME\" ejected." and exits 0, or "hdiutil: detach failed - REASON" and exits 1.
#include <filesystem>
#include <string>

#include "Platform/Console.hpp"
#include "Platform/Error.hpp"
#include "Platform/launchd/DiskChannel.hpp"

namespace {

constexpr int kFailed = 1;

int failed(const std::string& reason) {
    platform::console::printErrorLine("hdiutil: detach failed - " + reason);
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] and argv[2] are read only when both exist; an empty
    // PATH gets the usage line too.
    if (argc != 3 || std::string(argv[1]) != "detach" || !*argv[2]) {
        platform::console::printErrorLine("usage: hdiutil detach PATH");
        return kFailed;
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argv[2], error).lexically_normal();
    if (error) {
        return failed(error.message());
    }
    std::string text = path.string();
    // Normalizing keeps a trailing slash: "/Volumes/Disk/." becomes "/Volumes/Disk/", whose
    // filename() is empty. Dropping the slash lets the success line print "Disk"; the size test
    // leaves "/" itself whole.
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    platform::launchd::DetachRequest request{text};
    // Encoding and decoding the request here turns away a path that the message format cannot
    // carry before anything is sent.
    if (!platform::launchd::DetachRequest::decode(request.encode())) {
        return failed("not a path that can be detached");
    }
    try {
        platform::launchd::ControlReply reply = platform::launchd::sendDetachRequest(request);
        if (!reply.ok) {
            return failed(reply.message);
        }
    } catch (const platform::Error& failure) {
        return failed(failure.localizedDescription());
    }
    platform::console::printLine("\"" + std::filesystem::path(text).filename().string() + "\" ejected.");
    return 0;
}
