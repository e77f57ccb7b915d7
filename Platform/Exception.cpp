/*
 * Carries a name, a reason and the call stack, captured at construction unless the caller supplies
 * one.
 */
#include "Platform/Exception.hpp"

#include <execinfo.h>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {
// On deeper stacks the outermost frames are left out.
constexpr int kMaxFrames = 128;
}

Exception::Exception(std::string name, std::string reason)
    : Exception(std::move(name), std::move(reason), currentCallStackSymbols()) {}

Exception::Exception(std::string name, std::string reason, std::vector<std::string> callStackSymbols)
    : name_(std::move(name)), reason_(std::move(reason)), callStackSymbols_(std::move(callStackSymbols)) {}

// Not inlined, so that the one frame skipped below is always this function's own.
[[gnu::noinline]] std::vector<std::string> currentCallStackSymbols() {
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    // The symbols come as one malloc block that also holds the strings, so only the array is
    // freed, after the lines are copied.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    std::vector<std::string> lines;
    // Without memory for the symbols, the stack is left empty.
    if (!symbols) {
        return lines;
    }
    for (int i = 1; i < count; ++i) {
        lines.emplace_back(symbols.get()[i]);
    }
    return lines;
}

}  // namespace platform
