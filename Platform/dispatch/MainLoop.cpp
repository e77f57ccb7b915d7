/*
 * Parks the calling thread in pause(), looping because pause() returns after each handled signal.
 */
#include "Platform/dispatch/MainLoop.hpp"

#include <unistd.h>

namespace platform::dispatch {

void parkMainThread() {
    for (;;) {
        ::pause();
    }
}

}  // namespace platform::dispatch
