#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <semaphore>
#include <thread>

#include "Platform/Subprocess.hpp"
#include "Platform/xpc/Connection.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "tests/support/XpcTestService.hpp"

using namespace std::chrono_literals;
using platform::Subprocess;
using platform::xpc::Connection;
using platform::xpc::Object;
using tarn::test::resumedClient;
using tarn::test::sendAndWait;
using tarn::test::XpcRecorder;

namespace {

// The test service in a process of its own, ended when the object goes away.
class ServerProcess {
  public:
    explicit ServerProcess(const std::string& service) : ServerProcess(XPC_TEST_SERVER, {service}, {}) {}

    // Started as the launchd stand-in starts a job: the listening socket as descriptor 3 and the
    // socket-activation variables naming the service, LISTEN_PID being the server's own process id.
    static std::unique_ptr<ServerProcess> activated(const std::string& service, int listeningSocket) {
        return std::unique_ptr<ServerProcess>(new ServerProcess(
            "/bin/sh",
            {"-c", "export LISTEN_PID=$$ LISTEN_FDS=1 LISTEN_FDNAMES=\"$1\"; exec \"$0\" \"$1\"",
             XPC_TEST_SERVER, service},
            {listeningSocket}));
    }

    ~ServerProcess() { stop(); }

    pid_t pid() const { return child_->pid(); }
    void stop() {
        child_->terminate();
        child_->waitUntilExit();
    }
    // Waits for a whole line of the server's output; false when it ends or the time runs out first.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t end;
            while ((end = output_.find('\n')) != std::string::npos) {
                std::string next = output_.substr(0, end);
                output_.erase(0, end + 1);
                if (next == line) {
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{child_->outputFd(), POLLIN, 0};
            if (left <= 0ms || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[512];
            ssize_t n = ::read(child_->outputFd(), buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<int>& passed)
        : child_(Subprocess::launch(program, arguments, platform::ChildOutput::combinedPipe,
                                    platform::QualityOfService::defaultClass, passed)) {
        if (!waitForLine("ready")) {
            ADD_FAILURE() << "the server did not start: " << output_;
        }
    }

    std::unique_ptr<Subprocess> child_;
    std::string output_;
};

Object ask(const std::string& op, std::int64_t value = 0, std::int64_t ms = 0) {
    return Object::dictionary(
        {{"op", Object::string(op)}, {"value", Object::int64(value)}, {"ms", Object::int64(ms)}});
}

std::int64_t numberIn(const Object& reply, const std::string& key) {
    const Object* value = reply.find(key);
    return value && value->asInt64() ? *value->asInt64() : -1;
}

// The process a pidfd refers to, as the kernel reports it (-1 once that process has been reaped).
pid_t processOfPidFd(int pidFd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidFd));
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("Pid:", 0) == 0) {
            return std::stoi(line.substr(4));
        }
    }
    return 0;
}

class XpcServerProcessTest : public ::testing::Test {
  protected:
    tarn::test::TestRendezvous rendezvous;
};

class XpcServerProcessConcurrencyTest : public XpcServerProcessTest {};

}  // namespace

TEST_F(XpcServerProcessTest, ARequestIsAnsweredAndEachEndPinsTheOthersRealProcess) {
    ServerProcess server("tarn.test.echo");
    XpcRecorder events;
    auto client = resumedClient("tarn.test.echo", events);
    Object reply = sendAndWait(*client, ask("echo", 41));
    ASSERT_TRUE(reply.isDictionary()) << reply.description();
    EXPECT_EQ(numberIn(reply, "value"), 41);
    EXPECT_EQ(numberIn(reply, "pid"), server.pid());
    EXPECT_EQ(numberIn(reply, "peerPid"), ::getpid());
    EXPECT_EQ(numberIn(reply, "senderPid"), ::getpid());
    EXPECT_EQ(client->peerPid(), server.pid());
    EXPECT_EQ(reply.origin()->sender.pid(), server.pid());

    platform::xpc::PeerProcess pinned = client->peerProcess();
    EXPECT_EQ(processOfPidFd(pinned.pidFd()), server.pid());
    EXPECT_TRUE(pinned.isAlive());
    server.stop();
    // Whatever process gets the number next, the pinned one is known to be gone.
    EXPECT_FALSE(pinned.isAlive());
    EXPECT_EQ(events.waitFor(1), std::vector<Object>{Object::connectionInterrupted()});
    client->cancel();
}

TEST_F(XpcServerProcessTest, MessagesWithoutReplyArriveBeforeALaterRequest) {
    ServerProcess server("tarn.test.notes");
    XpcRecorder events;
    auto client = resumedClient("tarn.test.notes", events);
    for (int i = 0; i < 3; ++i) {
        client->sendMessage(ask("note"));
    }
    // The server handles messages side by side, so a request may overtake the notes; ask until they are in.
    std::int64_t notes = -1;
    for (int attempt = 0; attempt < 50 && notes != 3; ++attempt) {
        notes = numberIn(sendAndWait(*client, ask("count")), "notes");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(notes, 3);
    EXPECT_TRUE(events.recorded().empty());
    client->cancel();
}

// Awaited through a reply handler, or by a synchronous send, whose waiting thread reads the reply itself.
TEST_F(XpcServerProcessTest, AServerThatEndsMidRequestInterruptsTheAwaitedReplyAndTheHandler) {
    for (bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "reply handler");
        ServerProcess server("tarn.test.dying");
        XpcRecorder events;
        auto client = resumedClient("tarn.test.dying", events);
        XpcRecorder reply;
        std::thread waiting;
        if (synchronous) {
            waiting = std::thread(
                [&] { reply.handler()(client->sendMessageWithReplySync(ask("sleep", 1, 30000))); });
        } else {
            client->sendMessageWithReply(ask("sleep", 1, 30000), nullptr, reply.handler());
        }
        // Stopping ends the wait either way, so nothing is left waiting when this fails.
        EXPECT_TRUE(server.waitForLine("busy"));
        server.stop();
        EXPECT_EQ(reply.waitFor(1), std::vector<Object>{Object::connectionInterrupted()});
        EXPECT_EQ(events.waitFor(1), std::vector<Object>{Object::connectionInterrupted()});
        if (waiting.joinable()) {
            waiting.join();
        }
        client->cancel();
    }
}

TEST_F(XpcServerProcessTest, ASendAfterTheServerHasRestartedConnectsAgain) {
    XpcRecorder events;
    std::shared_ptr<Connection> client;
    pid_t firstPid;
    {
        ServerProcess first("tarn.test.restart");
        firstPid = first.pid();
        client = resumedClient("tarn.test.restart", events);
        EXPECT_EQ(numberIn(sendAndWait(*client, ask("echo", 1)), "pid"), firstPid);
    }
    EXPECT_EQ(events.waitFor(1), std::vector<Object>{Object::connectionInterrupted()});
    ServerProcess second("tarn.test.restart");
    Object reply = sendAndWait(*client, ask("echo", 2));
    EXPECT_EQ(numberIn(reply, "value"), 2);
    EXPECT_EQ(numberIn(reply, "pid"), second.pid());
    EXPECT_NE(second.pid(), firstPid);
    EXPECT_EQ(client->peerPid(), second.pid());
    EXPECT_EQ(events.recorded(), std::vector<Object>{Object::connectionInterrupted()});
    client->cancel();
}

TEST_F(XpcServerProcessTest, AListenerServesTheSocketHandedOverForItsService) {
    const std::string service = "tarn.test.activated";
    platform::FileDescriptor listening = platform::xpc::bindServiceSocket(service);
    std::string path = platform::xpc::servicePath(platform::xpc::RendezvousSetting::current(), service);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Were the server to bind a socket of its own, it would find this live one and fail to start.
    auto server = ServerProcess::activated(service, listening.get());
    listening.reset();

    XpcRecorder events;
    auto client = resumedClient(service, events);
    Object reply = sendAndWait(*client, ask("echo", 5));
    EXPECT_EQ(numberIn(reply, "value"), 5);
    EXPECT_EQ(numberIn(reply, "pid"), server->pid());
    // This test listened on the socket, but the server wrote the reply: the client's peer is the server.
    EXPECT_EQ(client->peerPid(), server->pid());
    EXPECT_EQ(reply.origin()->sender.pid(), server->pid());
    const Object* left = reply.find("activationVariablesLeft");
    ASSERT_TRUE(left && left->asBool());
    EXPECT_FALSE(*left->asBool()) << "the hand-over variables must not reach the server's children";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    client->cancel();
}

TEST_F(XpcServerProcessConcurrencyTest, SeveralRequestsInFlightAreEachAnsweredByTheirOwnReply) {
    ServerProcess server("tarn.test.busy");
    XpcRecorder events;
    auto client = resumedClient("tarn.test.busy", events);
    constexpr int kThreads = 3;
    constexpr int kPerThread = 4;
    constexpr int kCount = kThreads * kPerThread;
    std::vector<std::atomic<int>> answers(kCount);
    std::atomic<int> wrong = 0;
    std::counting_semaphore<> done(0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int value = t * kPerThread + i;
                // Later requests finish sooner, so the replies come back in another order.
                client->sendMessageWithReply(ask("sleep", value, 20 * (kCount - value)), nullptr,
                                             [&, value](const Object& reply) {
                                                 wrong += numberIn(reply, "value") != value;
                                                 ++answers[value];
                                                 done.release();
                                             });
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(done.try_acquire_for(20s)) << i << " replies";
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(wrong, 0);
    for (const auto& count : answers) {
        EXPECT_EQ(count, 1);
    }
    // One after the other they would take 1.56 s.
    EXPECT_LT(elapsed, 1200ms);
    EXPECT_TRUE(events.recorded().empty());
    client->cancel();
}
