/*
 * Checks that an Exception captures the call stack when it is constructed, without being thrown,
 * and offers it as one non-empty, single-line text per frame.
 */
#include "Platform/Exception.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/ProcessInfo.hpp"

namespace {

TEST(ExceptionTest, RecordsTheCallStackWhereItIsMadeOneTextPerFrame) {
    platform::Exception made("Unable to find settings", "");
    EXPECT_EQ(made.name(), "Unable to find settings");
    EXPECT_EQ(made.reason(), "");
    const auto& frames = made.callStackSymbols();
    // There are at least two frames because the test body was itself called by the framework.
    ASSERT_GE(frames.size(), 2u);
    // The innermost frame is the code that made it, in this program.
    EXPECT_THAT(frames.front(), ::testing::HasSubstr(platform::process::processName()));
    for (const std::string& frame : frames) {
        EXPECT_FALSE(frame.empty());
        EXPECT_EQ(frame.find('\n'), std::string::npos);
    }
}

}  // namespace
