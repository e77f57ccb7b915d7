#include "Platform/StrangerGate.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Platform/FileDescriptor.hpp"

using namespace std::chrono_literals;
using platform::FileDescriptor;
using platform::StrangerGate;

namespace {

// Both ends of a connected pair; the kernel records this process's account as the peer of each.
struct Pair {
    FileDescriptor mine;
    FileDescriptor theirs;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        mine = FileDescriptor(fds[0]);
        theirs = FileDescriptor(fds[1]);
    }
};

}  // namespace

TEST(StrangerGateTest, AnAccountHoldsItsShareOfUncheckedConnectionsEachWithItsDeadline) {
    StrangerGate gate({.uncheckedPerAccount = 2, .uncheckedTimeout = 1500ms});
    std::vector<Pair> pairs(4);
    auto now = StrangerGate::Clock::now();
    auto first = gate.admit(pairs[0].mine.get(), now);
    auto second = gate.admit(pairs[1].mine.get(), now);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->account(), ::getuid());
    EXPECT_EQ(first->deadline(), now + 1500ms);
    EXPECT_FALSE(gate.admit(pairs[2].mine.get(), now));
    // A checked connection no longer counts; nor does one that has gone.
    first->checked();
    EXPECT_TRUE(gate.admit(pairs[2].mine.get(), now));
    second.reset();
    EXPECT_TRUE(gate.admit(pairs[3].mine.get(), now));
    // A descriptor that is no connected socket names no account, and is refused.
    FileDescriptor notASocket(::dup(STDIN_FILENO));
    EXPECT_FALSE(StrangerGate().admit(notASocket.get()));
}

TEST(StrangerGateTest, RefusalLinesComeInABurstAndThenNameHowManyWereLeftOut) {
    StrangerGate gate({.refusalLineBurst = 2, .refusalLineInterval = 200ms});
    EXPECT_EQ(gate.refusalLine("refused"), "refused");
    EXPECT_TRUE(gate.mayLogRefusal());
    EXPECT_EQ(gate.refusalLine("refused"), std::nullopt);
    EXPECT_FALSE(gate.mayLogRefusal());
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(gate.refusalLine("refused"), "refused (2 such lines left out before)");
}
