/*
 * Checks how activation variables become a map from service names to descriptors and a count of
 * passed descriptors, and that both stay empty for a process other than the one named. The process
 * id is an argument, so the test needs no real environment.
 */
#include "Platform/xpc/ActivationSockets.hpp"

#include <gtest/gtest.h>

using platform::xpc::ActivationVariables;

TEST(ActivationSocketsTest, DescriptorsAreNamedOnlyForTheProcessTheyAreMeantFor) {
    const pid_t self = 4242;
    struct Case {
        const char* name;
        ActivationVariables variables;
        std::map<std::string, int> named;
        int passed;
    };
    // Descriptors are numbered from 3 in the order of the names: "a:b" with count 2 gives a 3 and
    // b 4. Names that do not match the count empty the map, but the count is still reported.
    const std::vector<Case> cases = {
        {"one service", {"4242", "1", "tarnwick.Corvex"}, {{"tarnwick.Corvex", 3}}, 1},
        {"two services in order", {"4242", "2", "a:b"}, {{"a", 3}, {"b", 4}}, 2},
        {"another process", {"4243", "1", "a"}, {}, 0},
        {"no process id", {std::nullopt, "1", "a"}, {}, 0},
        {"process id with junk", {"4242x", "1", "a"}, {}, 0},
        {"count that is not a number", {"4242", "one", "a"}, {}, 0},
        {"negative count", {"4242", "-1", "a"}, {}, 0},
        {"count past the bound", {"4242", "65", "a"}, {}, 0},
        {"no names", {"4242", "1", std::nullopt}, {}, 1},
        {"fewer names than descriptors", {"4242", "2", "a"}, {}, 2},
        {"more names than descriptors", {"4242", "1", "a:b"}, {}, 1},
    };
    for (const auto& [name, variables, named, passed] : cases) {
        EXPECT_EQ(platform::xpc::parseActivationVariables(variables, self), named) << name;
        EXPECT_EQ(platform::xpc::passedActivationDescriptorCount(variables, self), passed) << name;
    }
}
