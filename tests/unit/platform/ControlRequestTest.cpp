/*
 * Pins the text form of the control messages: a request is a verb, a space and an absolute path,
 * and a reply is "ok" or "error" with a message. Decoding gives back the encoded value, except
 * that a newline inside a message has become a space. A malformed line decodes to nothing.
 */
#include "Platform/launchd/ControlRequest.hpp"

#include <gtest/gtest.h>

using platform::launchd::ControlReply;
using platform::launchd::ControlRequest;

TEST(ControlRequestTest, RequestsAndRepliesTravelAsOneLine) {
    ControlRequest unload{ControlRequest::Verb::unload, "/Library/LaunchDaemons/tarnwick.Corvex.plist"};
    EXPECT_EQ(unload.encode(), "unload /Library/LaunchDaemons/tarnwick.Corvex.plist\n");
    EXPECT_EQ(ControlRequest::decode(unload.encode()), unload);
    // The path contains a space itself, so only the first space may separate verb and path.
    ControlRequest load{ControlRequest::Verb::load, "/tmp/with space.plist"};
    EXPECT_EQ(ControlRequest::decode(load.encode()), load);

    EXPECT_EQ(ControlReply{}.encode(), "ok\n");
    EXPECT_EQ(ControlReply::decode("ok\n"), ControlReply{});
    ControlReply refused{false, "Job not loaded: tarnwick.Corvex"};
    EXPECT_EQ(ControlReply::decode(refused.encode()), refused);
    // A message never breaks the one-line framing.
    EXPECT_EQ((ControlReply{false, "two\nlines"}.encode()), "error two lines\n");
}

TEST(ControlRequestTest, RefusesMalformedLines) {
    // In order: empty line, no path, empty path, relative path, unknown verb, a tab in the path,
    // and a path of 5001 characters.
    for (const std::string& line : {std::string(""), std::string("load"), std::string("load "),
                                    std::string("load relative.plist"), std::string("start /x.plist"),
                                    std::string("unload /a\tb.plist"), "load /" + std::string(5000, 'a')}) {
        EXPECT_FALSE(ControlRequest::decode(line)) << line.substr(0, 40);
    }
    // "okay" shows that the whole word is compared and not just its start; "error" needs a message
    // after it.
    for (const char* line : {"", "okay", "error", "fine"}) {
        EXPECT_FALSE(ControlReply::decode(line)) << line;
    }
}
