#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::sec {

// What tells one state of an executable file from another without reading it: writing the file, changing
// its mode or links or renaming it all move its change time, which no caller can set back.
struct ExecutableIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;

    auto operator<=>(const ExecutableIdentity&) const = default;
};

// An executable file held open for verification: its descriptor, its identity when it was opened and the
// path it was found at.
class ExecutableFile {
  public:
    // Opens the file at openPath (following links, so /proc/PID/exe reaches the running image) and records
    // recordedPath as its path (openPath when empty). Throws SecError: staticCodeNotFound when nothing
    // regular is there, signatureNotReadable when this account may not read it.
    static ExecutableFile open(const std::string& openPath, std::string recordedPath = {});

    ExecutableFile(ExecutableFile&& other) noexcept;
    ExecutableFile& operator=(ExecutableFile&& other) noexcept;
    ExecutableFile(const ExecutableFile&) = delete;
    ExecutableFile& operator=(const ExecutableFile&) = delete;
    ~ExecutableFile();

    int fd() const { return fd_; }
    const ExecutableIdentity& identity() const { return identity_; }
    const std::string& path() const { return path_; }

    // The identity of whatever is at a path now, or nothing when there is no file.
    static bool identityAt(const std::string& path, ExecutableIdentity& identity);
    // The identity of an open file now; false when it cannot be read.
    static bool identityOf(int fd, ExecutableIdentity& identity);

  private:
    ExecutableFile(int fd, ExecutableIdentity identity, std::string path)
        : fd_(fd), identity_(identity), path_(std::move(path)) {}

    int fd_;
    ExecutableIdentity identity_;
    std::string path_;
};

// Reads length bytes from offset of an open file in chunks, handing each to consume. False on a read
// error, when the file ends early or when consume returns false.
bool readChunks(int fd, std::uint64_t offset, std::uint64_t length,
                const std::function<bool(std::string_view)>& consume);

}  // namespace platform::sec
