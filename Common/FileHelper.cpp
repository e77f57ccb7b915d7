/*
 * Moves a file into the product's caches folder, computes file digests and reads text resources
 * from the bundle. The functions share no state beyond the folder name and leave the actual work
 * to the platform's file, hash and bundle services.
 */
#include "Common/FileHelper.hpp"

#include <filesystem>
#include <vector>

#include "Platform/Bundle.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/Sha256.hpp"

namespace FileHelper {
namespace {

constexpr const char* kProductFolder = "TarnwickDesktop";

// Splits at each dot and keeps empty pieces: "Licence.md" gives "Licence" and "md", while "a..b"
// gives "a", "" and "b". The last piece is added after the loop, so even an empty name yields one
// element, which getResource relies on when it reads pieces[0].
std::vector<std::string> piecesOf(const std::string& name) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1) {
        pieces.push_back(name.substr(start, dot - start));
    }
    pieces.push_back(name.substr(start));
    return pieces;
}

}  // namespace

platform::Url getCacheDir() {
    return platform::fs::cachesDirectory().appendingPathComponent(kProductFolder);
}

platform::Url moveToCache(const platform::Url& currentLocation, const std::string& filename) {
    platform::Url destination = getCacheDir().appendingPathComponent(filename);
    const std::string path = destination.path();
    // The old file is removed and the folder created before the move, so that the move finds the
    // name free and a folder to put the file in.
    if (platform::fs::fileExists(path)) {
        platform::fs::removeItem(path);
    }
    platform::fs::createDirectory(std::filesystem::path(path).parent_path().string(), true);
    platform::fs::moveItem(currentLocation.path(), path);
    return destination;
}

std::string getChecksumOf(const platform::Url& fileURL) {
    return platform::crypto::hexString(platform::crypto::sha256OfFile(fileURL.path()));
}

std::string getResource(const std::string& resourceName) {
    auto pieces = piecesOf(resourceName);
    // A name without a dot is looked up as a resource without a type.
    auto url = platform::bundle::urlForResource(pieces[0], pieces.size() > 1 ? pieces[1] : std::string());
    if (!url) {
        throw FileError::FileNotFound();
    }
    return platform::fs::readTextFile(url->path());
}

}  // namespace FileHelper
