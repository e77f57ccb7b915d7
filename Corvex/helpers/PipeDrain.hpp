#pragma once

#include <future>
#include <memory>
#include <string>

#include "Platform/Subprocess.hpp"

// Reads a child's output pipe to its end on a thread of its own, so that the child never blocks on a
// full pipe while its parent waits for it to end.
class PipeDrain {
  public:
    static std::shared_ptr<PipeDrain> start(std::shared_ptr<platform::Subprocess> child);

    // Everything the child wrote, once every writer has closed the pipe; waits until then. A pipe that
    // fails to read gives what the child wrote as nothing.
    std::string bytesToEnd();

  private:
    explicit PipeDrain(std::shared_future<std::string> bytes) : bytes_(std::move(bytes)) {}

    std::shared_future<std::string> bytes_;
};
