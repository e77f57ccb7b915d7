/*
 * Runs one end of a connected Unix socket pair as a `Link` and drives the other end by hand,
 * checking how the token exchange gates ordinary frames. For a server link, `awaitOpening` runs
 * first and must consume a correct answer before the deadline; `framesToEnd` then shows which
 * frames got through, with none expected after a refusal. The last test reverses the roles and
 * checks that a client link holds its queued frame until it has answered the token.
 */
#include "Platform/xpc/Link.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Platform/StrangerGate.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/xpc/Handshake.hpp"
#include "tests/support/RawHandshake.hpp"

using namespace std::chrono_literals;
using platform::FileDescriptor;
using platform::xpc::Frame;
using platform::xpc::FrameKind;
using platform::xpc::Link;
using platform::xpc::Object;
using platform::xpc::PeerProcess;

namespace {

const Object kBody = Object::dictionary({{"value", Object::int64(7)}});
// What a server takes of an unchecked client at most.
const std::size_t kLargestOpening = platform::StrangerLimits{}.uncheckedBytes;

std::string messageFrame() {
    return platform::xpc::encodeFrame(FrameKind::message, 0, kBody);
}

// A short send counts as failure and is not retried. MSG_NOSIGNAL makes a closed peer show up as a
// false result instead of a SIGPIPE that would kill the test run.
bool writeAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A server's link on one end of a connected pair; the test plays the client on the other.
struct ServerLink {
    FileDescriptor client;
    std::unique_ptr<Link> link;

    ServerLink() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        FileDescriptor server(pair[0]);
        client = FileDescriptor(pair[1]);
        // Taken before the descriptor is moved into the link. Both ends belong to this process, so
        // the test itself is the client whose answers count.
        PeerProcess peer = PeerProcess::ofSocket(server.get());
        link = std::make_unique<Link>(std::move(server), peer, Link::Side::server);
    }
    // Shutting down the client's sending side gives the reader an end of stream, so `readFrames`
    // can return instead of waiting for more. The client cannot send afterwards, so this comes
    // last in a test.
    std::vector<Object> framesToEnd() {
        ::shutdown(client.get(), SHUT_WR);
        std::vector<Object> received;
        link->readFrames([&](Frame&& frame) { received.push_back(std::move(frame.body)); });
        return received;
    }
};

}  // namespace

TEST(LinkTest, AServerTakesOnlyTheClientsAnswerToItsTokenAsTheFirstBytes) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& token)> bytes;
        bool opens;
    };
    // The explicit length keeps the zero bytes, which would otherwise end the string at once. Read
    // little-endian, the header is 0x00100000, or 1,048,576; the refusal has to come from these
    // four bytes alone.
    const std::string longHeader("\x00\x00\x10\x00", 4);  // a 1 MiB body announced, none sent
    const Case cases[] = {
        {"the answer with a frame behind it",
         [](const std::string& token) { return platform::xpc::encodeHandshake(token) + messageFrame(); },
         true},
        {"a frame before the answer",
         [](const std::string& token) { return messageFrame() + platform::xpc::encodeHandshake(token); },
         false},
        {"another token",
         [](const std::string&) {
             return platform::xpc::encodeHandshake(platform::xpc::newHandshakeToken());
         },
         false},
        {"a frame longer than an opening may be", [&](const std::string&) { return longHeader; }, false},
        {"bytes that are no frame", [](const std::string&) { return std::string(300, 'x'); }, false},
    };
    for (const Case& c : cases) {
        ServerLink server;
        const std::string token = platform::xpc::newHandshakeToken();
        auto started = std::chrono::steady_clock::now();
        // `awaitOpening` blocks until the client answers, and this thread plays the client, so the
        // server side needs its own thread.
        auto opened = std::async(std::launch::async, [&] {
            return server.link->awaitOpening(token, started + 10s, kLargestOpening);
        });
        ASSERT_EQ(tarn::test::takeToken(server.client.get(), false), token) << c.what;
        ASSERT_TRUE(writeAll(server.client.get(), c.bytes(token))) << c.what;
        EXPECT_EQ(opened.get(), c.opens) << c.what;
        // Refused as soon as the bytes are seen, not at the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.what;
        // In the accepted case the frame arrives in the same write as the answer, so bytes behind
        // the handshake must be kept for `readFrames`.
        EXPECT_EQ(server.framesToEnd(), c.opens ? std::vector<Object>{kBody} : std::vector<Object>{})
            << c.what;
    }
}

TEST(LinkTest, AServerThatGetsNoAnswerByTheDeadlineClosesTheLink) {
    ServerLink server;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        server.link->awaitOpening(platform::xpc::newHandshakeToken(), started + 300ms, kLargestOpening));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_TRUE(server.framesToEnd().empty());
}

TEST(LinkTest, AnAnswerWrittenByAnotherProcessThanTheClientIsRefused) {
    // A child that inherited the client's socket answers: the writer must be the client itself.
    ServerLink server;
    const std::string token = platform::xpc::newHandshakeToken();
    auto opened = std::async(std::launch::async, [&] {
        return server.link->awaitOpening(token, std::chrono::steady_clock::now() + 10s, kLargestOpening);
    });
    ASSERT_EQ(tarn::test::takeToken(server.client.get(), false), token);
    // The same bytes open the link in the first test's accepted case, so only the writing process
    // differs here.
    std::string answer = platform::xpc::encodeHandshake(token) + messageFrame();
    std::string printf = tarn::test::printfCommand(answer);
    auto child =
        platform::Subprocess::launch("/bin/sh", {"-c", printf + " >&3"}, platform::ChildOutput::discard,
                                     platform::QualityOfService::defaultClass, {server.client.get()});
    // A zero exit shows that the shell's write succeeded, so the refusal is not merely a missing
    // answer.
    EXPECT_EQ(child->waitUntilExit(), 0);
    EXPECT_FALSE(opened.get());
    EXPECT_TRUE(server.framesToEnd().empty());
}

TEST(LinkTest, AClientWritesNothingBeforeTheTokenAndAnswersItFirst) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    FileDescriptor server(pair[1]);
    FileDescriptor clientSocket(pair[0]);
    PeerProcess peer = PeerProcess::ofSocket(clientSocket.get());
    Link client(std::move(clientSocket), peer, Link::Side::client);
    // Queued before any token has arrived, so the link has to hold this frame back.
    client.push(messageFrame());
    client.drain();
    std::thread reader([&] { client.readFrames([](Frame&&) {}); });
    char byte = 0;
    // With MSG_DONTWAIT, -1 means nothing is waiting; an early frame would give 1 and a closed
    // link 0.
    EXPECT_EQ(::recv(server.get(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_TRUE(tarn::test::openAsServer(server.get()));
    std::string expected = messageFrame();
    std::string queued(expected.size(), '\0');
    EXPECT_EQ(::recv(server.get(), queued.data(), queued.size(), MSG_WAITALL),
              static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(queued, expected);
    // A second token after the opening ends the link.
    ASSERT_TRUE(writeAll(server.get(), platform::xpc::encodeHandshake(platform::xpc::newHandshakeToken())));
    // Returns only once `readFrames` has ended, which is how the test sees that the second token
    // closed the link.
    reader.join();
}
