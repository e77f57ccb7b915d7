#pragma once

#include <filesystem>
#include <string>

namespace tarn::test {

// A fresh folder under /tmp that is removed with everything in it when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarn-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating its parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace tarn::test
