/*
 * Points TMPDIR at the object's own folder on construction; files() then reads that folder afresh
 * on each call, in no fixed order and without descending into subfolders.
 */
#include "tests/support/DownloadFolder.hpp"

namespace tarn::test {

DownloadFolder::DownloadFolder() {
    env_.set("TMPDIR", dir_.path().string());
}

std::vector<std::filesystem::path> DownloadFolder::files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        found.push_back(entry.path());
    }
    return found;
}

std::string DownloadFolder::line(const platform::Url& location) {
    return "Downloading file to: " + location.absoluteString() + "\n";
}

}  // namespace tarn::test
