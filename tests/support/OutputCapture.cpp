/*
 * Sends a file descriptor's output into a temporary file and restores the descriptor on
 * destruction. Buffered output is flushed at the start, before each read and at the end, so that
 * it lands on the right side of the switch. While standard output is captured, a gtest listener
 * writes failures to the saved descriptor.
 */
#include "tests/support/OutputCapture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tarn::test {
namespace {

// The real standard output while a capture of it is active, or -1.
int realStdout = -1;

// gtest reports failures on standard output, which a capture would swallow: echo them to the real one.
class FailureEcho : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (realStdout < 0 || !result.failed()) {
            return;
        }
        std::string text = std::string(result.file_name() ? result.file_name() : "?") + ":" +
                           std::to_string(result.line_number()) + ": Failure (while capturing output)\n" +
                           result.message() + "\n";
        [[maybe_unused]] ssize_t written = ::write(realStdout, text.data(), text.size());
    }
};

void installFailureEcho() {
    // The listener stays registered, so appending it again for a later capture would print
    // failures twice.
    static bool installed = false;
    if (!installed) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
        installed = true;
    }
}

}  // namespace

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/tarn-capture-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    // The open descriptor keeps the file alive; without a name it vanishes once the last one is
    // closed.
    unlink(name);
    saved_ = dup(fd_);
    dup2(file_, fd_);
    if (fd_ == STDOUT_FILENO) {
        installFailureEcho();
        realStdout = saved_;
    }
}

OutputCapture::~OutputCapture() {
    std::fflush(nullptr);
    if (fd_ == STDOUT_FILENO) {
        // Cleared before the descriptor is closed, so the listener cannot write to a closed one.
        realStdout = -1;
    }
    dup2(saved_, fd_);
    close(saved_);
    close(file_);
}

std::string OutputCapture::text() const {
    std::fflush(nullptr);
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The capture and fd_ share one file position, which pread leaves alone; a seek and read
        // would shift where the next output goes.
        ssize_t n = pread(file_, buffer, sizeof buffer, offset);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

}  // namespace tarn::test
