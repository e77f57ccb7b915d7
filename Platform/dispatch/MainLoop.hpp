#pragma once

namespace platform::dispatch {

// The main dispatch loop of a program that serves only queues: parks the calling thread for good. The
// process ends by exit() from a work item or by a signal.
[[noreturn]] void parkMainThread();

}  // namespace platform::dispatch
