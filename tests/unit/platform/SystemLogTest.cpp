/*
 * Writes two messages through the system log inside a mount namespace and compares the captured
 * list in order, skipping with the given reason when no capture could be made.
 */
#include "Platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include "tests/support/MountNamespace.hpp"
#include "tests/support/SystemLogCapture.hpp"

using platform::systemlog::Level;

TEST(SystemLogTest, MessagesArriveAsDataNeverAsAFormat) {
    // As a format string, %s and %n would use arguments nobody passed; the line feed checks that
    // one message stays one entry.
    const std::string tricky = "100% %s %n %x %%\nsecond line";
    auto run = tarn::test::runInMountNamespace([&] {
        return tarn::test::captureSystemLog([&] {
            platform::systemlog::write(Level::info, tricky);
            platform::systemlog::write(Level::error, "plain");
        });
    });
    if (!run.output) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(*run.output, (std::vector<std::string>{tricky, "plain"}));
}
