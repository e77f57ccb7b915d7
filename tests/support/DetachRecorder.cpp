#include "tests/support/DetachRecorder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 10s;

}  // namespace

DetachRecorder::DetachRecorder() {
    // Its arguments, its own process and its parent, in one line.
    writeFile(tools_ / "hdiutil", "#!/bin/sh\necho \"$* $$ $PPID\" > " + (tools_ / "called").string() + "\n");
    ::chmod((tools_ / "hdiutil").c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_.set("PATH", tools_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
}

bool DetachRecorder::hasRun() const {
    return std::filesystem::exists(tools_ / "called");
}

std::string DetachRecorder::waitForDetach() {
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::string called;
    while (std::chrono::steady_clock::now() < deadline) {
        called = hasRun() ? readFile(tools_ / "called") : "";
        if (called.find('\n') != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::istringstream words(called);
    std::string verb, volume;
    pid_t self = 0, parent = 0;
    if (!(words >> verb >> volume >> self >> parent)) {
        return called;
    }
    // The shell may have become hdiutil itself, or be its parent.
    pid_t shell = parent == ::getpid() ? self : parent;
    int status = -1;
    EXPECT_EQ(::waitpid(shell, &status, 0), shell) << "the shell is no child of this process";
    return verb + " " + volume;
}

}  // namespace tarn::test
