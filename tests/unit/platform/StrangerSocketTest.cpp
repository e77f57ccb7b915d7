/*
 * Exercises a StrangerSocket over real local connections, with the test thread acting as both
 * client and server. serve() builds the socket in a temporary folder, connect() reaches it there,
 * and finished requests collect in requests_. The server side only moves while serveUntil() runs,
 * so whatever a client sends is judged in the next loop and not at the send.
 */
#include "Platform/StrangerSocket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/DescriptorPassing.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/TempDir.hpp"

using namespace std::chrono_literals;
using platform::FileDescriptor;
using platform::StrangerSocket;

namespace {

const std::string kName = "stranger-test";

// A socket served in the test's own loop, as launchd serves one in its.
class StrangerSocketTest : public ::testing::Test {
  protected:
    void serve(platform::StrangerLimits limits) {
        socket_ = std::make_unique<StrangerSocket>(
            "test service", kName, platform::xpc::RendezvousSetting{folder_.path().string(), true}, limits, 1,
            [this](StrangerSocket::Request request) { requests_.push_back(std::move(request)); });
    }
    // Runs the loop until done() holds, for a few seconds at most.
    void serveUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 5s) {
        // Running out of time is not reported, so callers check their condition again afterwards.
        auto deadline = StrangerSocket::Clock::now() + within;
        while (!done() && StrangerSocket::Clock::now() < deadline) {
            // The list is built afresh each round, because the descriptors to watch can change as
            // connections come and go.
            std::vector<pollfd> fds;
            for (int fd : socket_->descriptorsToWatch()) {
                fds.push_back({fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 20);
            std::set<int> ready;
            for (const auto& entry : fds) {
                // Any event counts, not just POLLIN, so hang-ups and errors reach the socket too.
                if (entry.revents != 0) {
                    ready.insert(entry.fd);
                }
            }
            // Called even when nothing is ready: a client that falls silent causes no event, and
            // only the time passed here can end its wait.
            socket_->handleReady(ready, StrangerSocket::Clock::now());
        }
    }
    FileDescriptor connect() {
        return platform::xpc::connectToService(kName, {folder_.path().string(), true});
    }
    // The server has closed the connection (and sent nothing).
    static bool closed(const FileDescriptor& client) {
        pollfd readable{client.get(), POLLIN, 0};
        char byte;
        // A recv of 0 is end of stream. Waiting data would give 1 and lose that byte, so a server
        // that answered does not count as closed.
        return ::poll(&readable, 1, 0) == 1 && ::recv(client.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }

    // Members are destroyed in reverse order: the requests first, then the socket, and the folder
    // last.
    tarn::test::TempDir folder_{"tarn-strangers"};
    std::unique_ptr<StrangerSocket> socket_;
    std::vector<StrangerSocket::Request> requests_;
};

}  // namespace

TEST_F(StrangerSocketTest, AWholeRequestReachesTheServiceWithItsDescriptorAndCountsUntilItIsDone) {
    serve({.uncheckedPerAccount = 1});
    FileDescriptor client = connect();
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    FileDescriptor readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // In two pieces, the descriptor with the first.
    int passed = writeEnd.get();
    ASSERT_EQ(platform::sendWithDescriptors(client.get(), "which", std::span<const int>(&passed, 1)), 5);
    // The condition never holds, so the loop runs its full 200 ms and shows that a line without
    // its newline is not delivered.
    serveUntil([] { return false; }, 200ms);
    ASSERT_TRUE(requests_.empty());
    ASSERT_EQ(::send(client.get(), "-one\n", 5, MSG_NOSIGNAL), 5);
    serveUntil([&] { return !requests_.empty(); });
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].line, "which-one");
    ASSERT_EQ(requests_[0].descriptors.size(), 1u);
    // A byte written to the received descriptor comes out of readEnd, so it is the same pipe.
    EXPECT_EQ(::write(requests_[0].descriptors[0].get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(readEnd.get(), &byte, 1), 1);

    // While the service holds the request, the account's one unchecked connection is taken.
    FileDescriptor second = connect();
    serveUntil([&] { return closed(second); });
    EXPECT_TRUE(closed(second));
    // Frees the account's place although the request still exists, which the third connection then
    // shows by staying open.
    requests_[0].pass.checked();
    FileDescriptor third = connect();
    serveUntil([&] { return closed(third); }, 200ms);
    EXPECT_FALSE(closed(third));
    // Dropping the request closes its connection at once, with no loop run in between.
    requests_.clear();
    EXPECT_TRUE(closed(client));
}

TEST_F(StrangerSocketTest, WhatIsNoRequestInTimeClosesTheConnectionWithALine) {
    const std::size_t limit = 32;
    // Eight places keep the account limit out of the way, so each case meets only its own refusal.
    serve({.uncheckedPerAccount = 8, .uncheckedTimeout = 300ms, .uncheckedBytes = limit});
    struct Case {
        std::string why;
        std::function<void(int socket)> send;
    };
    // Two descriptors, one more than the request in the test above carried.
    int descriptors[2] = {STDIN_FILENO, STDOUT_FILENO};
    const Case cases[] = {
        {"a request that is too long",
         [&](int socket) { ::send(socket, std::string(limit + 8, 'x').data(), limit + 8, MSG_NOSIGNAL); }},
        {"more than one request", [](int socket) { ::send(socket, "one\ntwo\n", 8, MSG_NOSIGNAL); }},
        {"too many descriptors",
         [&](int socket) {
             platform::sendWithDescriptors(socket, "one\n", std::span<const int>(descriptors));
         }},
        {"no request in time", [](int socket) { ::send(socket, "half a line", 11, MSG_NOSIGNAL); }},
    };
    for (const Case& c : cases) {
        tarn::test::OutputCapture errors(STDERR_FILENO);
        FileDescriptor client = connect();
        auto started = StrangerSocket::Clock::now();
        c.send(client.get());
        serveUntil([&] { return closed(client); });
        EXPECT_TRUE(closed(client)) << c.why;
        // The whole text is compared, so a second line for the same refusal would fail too.
        EXPECT_EQ(errors.text(), "test service: refused a connection of account " +
                                     std::to_string(::getuid()) + ": " + c.why + "\n");
        if (c.why != "no request in time") {
            // Refused as soon as it was seen, not when its time ran out.
            EXPECT_LT(StrangerSocket::Clock::now() - started, 300ms) << c.why;
        }
    }
    EXPECT_TRUE(requests_.empty());
}
