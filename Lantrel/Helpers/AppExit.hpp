#pragma once

// Ends the app with exit status 0 from the install sequence's thread while the main thread (the
// window's) goes on running: what the standard streams still buffer is written out, and then the process
// leaves at once, without exit handlers or static destructors, which would tear down objects that the
// main thread may be using at that moment. The log needs nothing: every entry is written and closed as
// it is made.
[[noreturn]] void exitAppWithSuccess();
