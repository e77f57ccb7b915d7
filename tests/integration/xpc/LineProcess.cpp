/*
 * Runs a child program and splits its combined output into lines under a time limit. nextLine
 * alone reads the pipe; waitForLine and linesWithin draw from it, so a line they pass over stays
 * in lines_ but is not given again.
 */
#include "tests/integration/xpc/LineProcess.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace tarn::test {

using Clock = std::chrono::steady_clock;

LineProcess::LineProcess(const std::string& program, const std::vector<std::string>& arguments)
    : child_(platform::Subprocess::launch(program, arguments, platform::ChildOutput::combinedPipe)) {}

LineProcess::~LineProcess() {
    terminate();
}

std::optional<std::string> LineProcess::nextLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines already buffered are given first, even when the time is up or the output has
        // ended.
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            lines_.push_back(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
            return lines_.back();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{child_->outputFd(), POLLIN, 0};
        // The negative case must be caught before the call, because poll takes a negative timeout
        // as no limit.
        if (ended_ || left.count() < 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[1024];
        ssize_t n = ::read(child_->outputFd(), chunk, sizeof chunk);
        if (n <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> LineProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                                                    std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Passes on only the time that remains, so many unmatched lines cannot stretch the total wait.
    while (auto line =
               nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
        if (match(*line)) {
            return line;
        }
    }
    return std::nullopt;
}

bool LineProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    return waitForLine([&line](const std::string& next) { return next == line; }, timeout).has_value();
}

std::vector<std::string> LineProcess::linesWithin(std::chrono::milliseconds period) {
    std::vector<std::string> lines;
    // The callback never accepts a line, so reading goes on until the period or the output ends.
    waitForLine(
        [&lines](const std::string& line) {
            lines.push_back(line);
            return false;
        },
        period);
    return lines;
}

void LineProcess::signal(int number) {
    // The child is not reaped before waitUntilExit, so its process id cannot have been given away.
    if (!child_->exitStatusIfEnded()) {
        ::kill(child_->pid(), number);
    }
}

// Also waits, so the destructor returns only once the child has ended.
void LineProcess::terminate() {
    child_->terminate();
    child_->waitUntilExit();
}

}  // namespace tarn::test
