#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Subprocess.hpp"

namespace tarn::test {

// A program in a process of its own whose standard output and error are read line by line; it is ended
// when the object goes away.
class LineProcess {
  public:
    LineProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    pid_t pid() const { return child_->pid(); }
    // The next line, without its line feed; nothing when the time runs out or the output has ended.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads up to the first line that matches and gives it; nothing when none came in time.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The lines that come within the period (all of them until the output ends, at most).
    std::vector<std::string> linesWithin(std::chrono::milliseconds period);
    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

    void signal(int number);
    int waitUntilExit() { return child_->waitUntilExit(); }
    void terminate();

  private:
    std::unique_ptr<platform::Subprocess> child_;
    std::string buffer_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

}  // namespace tarn::test
