#include "Common/http/CaptureGroup.hpp"

#include "tests/support/OutputCapture.hpp"

#include <gtest/gtest.h>

TEST(CaptureGroupTest, FirstMatchGroupOrNothingAndInvalidPatternsArePrinted) {
    tarn::test::OutputCapture output;
    EXPECT_EQ(captureGroup("Port: 1\nPort: 2\n", "Port: (.*)\n"), "1");
    EXPECT_EQ(captureGroup("Port: 1", "Port: (.*)\n"), std::nullopt);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(captureGroup("anything", "(unclosed"), std::nullopt);
    EXPECT_EQ(output.text(), "Invalid regex: The value \u201C(unclosed\u201D is invalid.\n");
}
