#pragma once

// What the code-signing tests share: the programs the build signed (tests/unit/CodeSigning.cmake), the
// build's signing identities and requirement texts, and small helpers for copies and child processes.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarn::test::codesigning {

inline const std::string kTeam = TARN_SIGNING_TEAM_ID;
inline const std::string kOtherTeam = TARN_SECOND_SIGNING_TEAM_ID;
inline const std::string kClientRequirement = TARN_BLESS_CLIENT_REQUIREMENT;
inline const std::string kCodesignTool = TARN_CODESIGN_TOOL;

// probe("team"), probe("other-team"), probe("other-identifier"), probe("unsigned").
inline std::string probe(const std::string& name) {
    return std::string(TARN_CODE_SIGNING_PROBES) + "/probe-" + name;
}
inline std::string signingFile(const std::string& name) {
    return std::string(TARN_SIGNING_DIR) + "/" + name;
}

inline std::string sameTeamRequirement(const std::string& team) {
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
}

inline std::string copyExecutable(const std::string& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
}

// Changes one byte of a file in place, counted from its start (or from its end when negative).
inline void flipByte(const std::string& path, std::int64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    std::int64_t at = offset >= 0 ? offset : static_cast<std::int64_t>(file.tellg()) + offset;
    file.seekg(at);
    char byte = static_cast<char>(file.get() ^ 0x5a);
    file.seekp(at);
    file.put(byte);
}

// A process descriptor of our own for a child, closed with the object.
class PidFd {
  public:
    explicit PidFd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~PidFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
    int get() const { return fd_; }
    // Waits (at most the timeout) until the process has ended, without reaping it.
    bool waitForExit(std::chrono::milliseconds timeout) const {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
    }

  private:
    int fd_;
};

// The next line a child writes to its output pipe, without the line feed; empty after the time-out or at
// the end of the output.
inline std::string readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (poll(&entry, 1, static_cast<int>(left.count())) != 1 || read(fd, &c, 1) != 1 || c == '\n') {
            break;
        }
        line += c;
    }
    return line;
}

}  // namespace tarn::test::codesigning
