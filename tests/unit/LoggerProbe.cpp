// A small program for the logger's tests: the process logger's cache and console switch belong to the
// process, so they are checked in fresh processes started with and without arguments.
//
//   TARN_PROBE_NAMES=A.log,B.log  getLogger with each name in turn, one entry through each logger
//   TARN_PROBE_THREADS=N          N threads make the first getLogger call at once, each with its own
//                                 name ("Thread<i>.log"), then write one entry
#include <cstdlib>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/Logger.hpp"

namespace {

void loggersByName(const std::string& names) {
    std::istringstream list(names);
    std::string name;
    for (int index = 0; std::getline(list, name, ','); ++index) {
        Logger::getLogger(name).info("entry " + std::to_string(index));
    }
}

void firstCallFromThreads(int count) {
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index) {
        threads.emplace_back([&start, index] {
            start.arrive_and_wait();
            Logger::getLogger("Thread" + std::to_string(index) + ".log")
                .info("thread " + std::to_string(index));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

}  // namespace

int main() {
    if (const char* names = std::getenv("TARN_PROBE_NAMES")) {
        loggersByName(names);
    }
    if (const char* threads = std::getenv("TARN_PROBE_THREADS")) {
        firstCallFromThreads(std::atoi(threads));
    }
    return 0;
}
