/*
 * Runs a function in a forked child with its own mount namespace and brings the result back
 * through a pipe. The child's exit code tells the parent how to read the bytes: as encoded texts,
 * as the error text of a body that threw, or as the reason why no namespace could be made. The
 * mount helpers are meant to be called from within such a body, where a throw becomes a reported
 * failure.
 */
#include "tests/support/MountNamespace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarn::test {
namespace {

// Must differ from 0 and 1, with which the child reports success and a body that threw.
constexpr int kNoNamespace = 77;

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take just part of the bytes, so the rest is offered again.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return out;
}

// Each text travels as its length, a line feed and its bytes.
std::string encode(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        // {"ab", ""} becomes "2\nab0\n". As the length comes first, a text may itself contain line
        // feeds or be empty.
        out += std::to_string(text.size()) + "\n" + text;
    }
    return out;
}

std::vector<std::string> decode(const std::string& bytes) {
    std::vector<std::string> texts;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t newline = bytes.find('\n', pos);
        if (newline == std::string::npos) {
            break;
        }
        // In "2\nab0\n" the first length is 2, the text starts at 2 and the next record at 4,
        // where a length of 0 gives the empty text.
        std::size_t length = std::stoul(bytes.substr(pos, newline - pos));
        texts.push_back(bytes.substr(newline + 1, length));
        pos = newline + 1 + length;
    }
    return texts;
}

// Leaves through _exit, so the copy of the test program neither runs exit handlers nor flushes
// output buffers inherited from the parent.
[[noreturn]] void runChild(int fd, const std::function<std::vector<std::string>()>& body) {
    if (::unshare(CLONE_NEWNS) != 0) {
        writeAll(fd, std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
        ::_exit(kNoNamespace);
    }
    // A new namespace can still share mount events with the old one, so propagation is cut for the
    // whole tree before the body mounts anything.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        writeAll(fd, std::string("making / private: ") + std::strerror(errno));
        ::_exit(kNoNamespace);
    }
    try {
        writeAll(fd, encode(body()));
    } catch (const std::exception& error) {
        writeAll(fd, error.what());
        ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace

NamespacedRun runInMountNamespace(const std::function<std::vector<std::string>()>& body) {
    int fds[2];
    // Close-on-exec keeps programs started meanwhile from holding the write end open, which would
    // delay the end of the parent's read.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], body);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, or the read would not end. Reading comes before
    // waitpid because a child with more output than the pipe holds would block while the parent
    // waited for it.
    std::string bytes = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    NamespacedRun run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        run.skipReason = "private mount namespaces are not allowed here (" + bytes + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "namespaced body failed (status " << status << "): " << bytes;
        run.skipReason = "the namespaced body failed";
    } else {
        // A body that returns no texts still sets the output, to an empty list, which differs from
        // a run that was skipped.
        run.output = decode(bytes);
    }
    return run;
}

void mountTmpfs(const std::string& folder) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        throw std::runtime_error("mounting tmpfs at " + folder + ": " + std::strerror(errno));
    }
}

void bindReadOnly(const std::string& file) {
    // Two steps are needed because a plain bind ignores the read-only flag; the remount then
    // applies it to this one mount.
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, file.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        throw std::runtime_error("binding " + file + " read-only: " + std::strerror(errno));
    }
}

}  // namespace tarn::test
