#include "Platform/Bookmark.hpp"

#include <cerrno>

#include "Platform/FileManager.hpp"

namespace platform::bookmark {
namespace {

// Tells bookmark bytes from other data; the path follows it.
constexpr std::string_view kMagic = "tarn-bookmark:1\n";

}  // namespace

std::string bookmarkData(const Url& url) {
    std::string path = url.path();
    if (!fs::fileExists(path)) {
        throw fs::fileError(fs::FileOperation::read, path, ENOENT);
    }
    return std::string(kMagic) + path;
}

}  // namespace platform::bookmark
