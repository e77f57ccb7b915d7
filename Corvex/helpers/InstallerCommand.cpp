#include "Corvex/helpers/InstallerCommand.hpp"

#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

#include "Corvex/helpers/PipeDrain.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"
#include "Platform/dispatch/Queue.hpp"

namespace InstallerCommand {
namespace {

using Clock = std::chrono::steady_clock;

std::string decoded(std::string bytes) {
    return platform::text::isValidUTF8(bytes) ? bytes : std::string();
}

}  // namespace

Outcome run(const std::string& packagePath, double timeoutSeconds) {
    std::shared_ptr<platform::Subprocess> child = platform::Subprocess::launch(
        kInstallerPath, {"-pkg", packagePath, "-target", "/"}, platform::ChildOutput::combinedPipe);
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds));
    auto output = PipeDrain::start(child);
    // One wait per run, on a thread of its own: queued on the handlers' pool it could wait behind the
    // very handlers that wait for it. After a time-out it stays until the terminated installer has ended.
    auto exited = std::make_shared<std::counting_semaphore<1>>(0);
    std::thread([child, exited] {
        child->waitUntilExit();
        exited->release();
    }).detach();
    bool endedInTime;
    {
        // Other requests are taken up meanwhile by a thread that stands in for this one.
        platform::dispatch::BlockingCall blocking;
        endedInTime = exited->try_acquire_until(deadline);
    }
    if (!endedInTime) {
        child->terminate();
        return Outcome{true, 0, decoded(output->bytesToEnd())};
    }
    int status = child->waitUntilExit();
    if (status == 0) {
        return Outcome{};
    }
    return Outcome{false, status, decoded(output->bytesToEnd())};
}

}  // namespace InstallerCommand
