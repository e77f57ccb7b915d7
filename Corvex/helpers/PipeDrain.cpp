#include "Corvex/helpers/PipeDrain.hpp"

#include <thread>

std::shared_ptr<PipeDrain> PipeDrain::start(std::shared_ptr<platform::Subprocess> child) {
    std::promise<std::string> promise;
    auto drain = std::shared_ptr<PipeDrain>(new PipeDrain(promise.get_future().share()));
    // Detached: after a successful run nobody waits for the end of the output, which a left-over
    // grandchild may hold open for long.
    std::thread([child = std::move(child), promise = std::move(promise)]() mutable {
        try {
            promise.set_value(child->readOutputToEnd());
        } catch (const std::exception&) {
            promise.set_value({});
        }
    }).detach();
    return drain;
}

std::string PipeDrain::bytesToEnd() {
    return bytes_.get();
}
