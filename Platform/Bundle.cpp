/*
 * Finds the ".app" folder around the running program by reading the process's own executable link
 * and walking up through its parent folders. The URLs for the property list and for resources are
 * built on that folder. Nothing is cached, so each call reads the link again.
 */
#include "Platform/Bundle.hpp"

#include <filesystem>
#include <system_error>

#include "Platform/FileManager.hpp"

namespace platform::bundle {

std::optional<std::string> bundleFolderOf(std::string_view executablePath) {
    std::filesystem::path folder = std::filesystem::path(executablePath).parent_path();
    // From /Apps/X.app/Contents/MacOS/x the walk tries MacOS, then Contents, then X.app, which
    // matches; in nested bundles the innermost wins. The empty check ends the walk for a relative
    // path, which has no root to reach.
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (folder.filename().string().ends_with(".app")) {
            return folder.string();
        }
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> executablePath() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return executable.string();
}

}  // namespace

std::optional<Url> mainBundleURL() {
    auto executable = executablePath();
    auto folder = executable ? bundleFolderOf(*executable) : std::nullopt;
    if (!folder) {
        return std::nullopt;
    }
    return Url::fileURL(*folder, true);
}

Url mainBundleLocation() {
    if (auto bundle = mainBundleURL()) {
        return *bundle;
    }
    auto executable = executablePath();
    // The root folder stands in when the executable link cannot be read, so callers still get a
    // URL.
    std::string folder = executable ? std::filesystem::path(*executable).parent_path().string() : "/";
    return Url::fileURL(folder, true);
}

// Only builds the path; unlike urlForResource it does not check that the file exists.
std::optional<Url> infoPlistURL() {
    auto bundle = mainBundleURL();
    if (!bundle) {
        return std::nullopt;
    }
    return bundle->appendingPathComponent("Contents").appendingPathComponent("Info.plist");
}

std::optional<Url> urlForResource(std::string_view name, std::string_view type) {
    auto bundle = mainBundleURL();
    if (!bundle) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) {
        fileName += ".";
        fileName += type;
    }
    Url url = bundle->appendingPathComponent("Contents")
                  .appendingPathComponent("Resources")
                  .appendingPathComponent(fileName);
    if (!fs::fileExists(url.path())) {
        return std::nullopt;
    }
    return url;
}

}  // namespace platform::bundle
