#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Url.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// Makes a fresh folder the process's temporary folder (TMPDIR) while the object lives, so that the
// files a download leaves can be counted.
class DownloadFolder {
public:
    DownloadFolder();

    const std::filesystem::path& path() const { return dir_.path(); }
    std::vector<std::filesystem::path> files() const;
    // The line a download prints for its file.
    static std::string line(const platform::Url& location);

private:
    TempDir dir_{"tarn-downloads"};
    ScopedEnv env_;
};

}  // namespace tarn::test
