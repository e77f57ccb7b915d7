#include "Lantrel/Helpers/AppExit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// A process-wide object whose destructor says so: the main thread's objects must outlive the end.
struct Announcer {
    ~Announcer() { std::fputs("destroyed\n", stderr); }
};

}  // namespace

TEST(AppExitTest, TheAppEndsWithStatusZeroWithWhatItPrintedAndWithoutDestroyingAnything) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static Announcer announcer;
            (void)announcer;
            // Standard output goes where the test reads it, fully buffered as it is in a pipe.
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::fputs("last words", stdout);
            // The main thread goes on while the sequence's thread ends the app.
            std::atomic<bool> spinning{true};
            std::thread main([&] {
                while (spinning) {
                }
            });
            std::thread sequence([] { exitAppWithSuccess(); });
            sequence.join();
            spinning = false;
            main.join();
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("last words"),
                         ::testing::Not(::testing::HasSubstr("destroyed"))));
}
