#include "Platform/xpc/Connection.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <map>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

#include "Platform/Subprocess.hpp"
#include "Platform/dispatch/Queue.hpp"
#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Listener.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "tests/support/RawHandshake.hpp"
#include "tests/support/XpcTestService.hpp"

using namespace std::chrono_literals;
using platform::xpc::ChannelError;
using platform::xpc::Connection;
using platform::xpc::Object;
using tarn::test::resumedClient;
using tarn::test::sendAndWait;
using tarn::test::valueMessage;
using tarn::test::XpcRecorder;
using tarn::test::XpcTestService;

namespace {

// Reads until the peer closes; false when it stays open past the time.
bool closedByPeer(int fd) {
    // A read that gets nothing for 5 seconds fails, which ends the loop below with false instead
    // of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A reset counts as closed too: a peer that closes while bytes sent to it are still unread
        // can cause one instead of a plain end of stream.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (n < 0) {
            return false;
        }
    }
}

class ConnectionTest : public ::testing::Test {
  protected:
    // Being a member, it is built before the test body runs and destroyed after the body's own
    // services and connections have gone out of scope.
    tarn::test::TestRendezvous rendezvous;
};

// The same fixture under another suite name, which lets a gtest filter pick the tests about
// threads and queues on their own.
class ConnectionConcurrencyTest : public ConnectionTest {};

}  // namespace

TEST_F(ConnectionTest, AMissingOrUnusableServiceGivesConnectionInvalidToTheHandlerAndEveryReply) {
    // The first name has no service behind it and the second holds a step to a parent directory.
    // Both must look alike to the client: an invalid connection, not an exception.
    for (const char* name : {"absent.service", "../escape"}) {
        XpcRecorder events;
        auto connection = resumedClient(name, events);
        EXPECT_EQ(sendAndWait(*connection, valueMessage(1)), Object::connectionInvalid()) << name;
        EXPECT_NO_THROW(connection->sendMessage(valueMessage(2)));
        events.waitFor(1);
        // The failed second message must not cause a second event, so one gets time to arrive
        // before the whole list is compared.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(events.recorded(), std::vector<Object>{Object::connectionInvalid()}) << name;
        EXPECT_FALSE(connection->peerProcess().isPinned());
    }
}

TEST_F(ConnectionTest, RequestsSentBeforeResumeGoOutWhenItConnects) {
    XpcTestService service("echo");
    // Not resumed yet, so the request below has to be kept by the connection, and the recorder
    // must still be empty after the sleep.
    auto connection = Connection::createForService("echo");
    XpcRecorder reply;
    connection->sendMessageWithReply(valueMessage(7), nullptr, reply.handler());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(reply.recorded().empty());
    connection->resume();
    auto replies = reply.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], valueMessage(7));
    // The reply knows where it came from: this connection, and the process that sent it (this one).
    ASSERT_TRUE(replies[0].origin());
    EXPECT_EQ(replies[0].origin()->connection, connection);
    EXPECT_EQ(replies[0].origin()->sender.pid(), ::getpid());
    EXPECT_EQ(connection->peerPid(), ::getpid());
    EXPECT_TRUE(connection->peerProcess().isAlive());
    connection->cancel();
}

TEST_F(ConnectionTest, RepliesAreMadeOnlyForRequestsAndGoBackOnlyOnTheirOwnConnection) {
    // The handler leaves requests unanswered, so the test can build the replies itself from the
    // recorded messages.
    XpcTestService service("svc", [](const Object&) {});
    XpcRecorder events;
    auto first = resumedClient("svc", events);
    auto second = resumedClient("svc", events);
    first->sendMessage(valueMessage(1));
    XpcRecorder reply;
    first->sendMessageWithReply(valueMessage(2), nullptr, reply.handler());
    // Nobody answers value 3, so the wait is kept to 100 ms. The request is there to give the
    // service a second peer.
    sendAndWait(*second, valueMessage(3), 100ms);
    auto received = service.peerEvents().waitFor(3);
    ASSERT_EQ(received.size(), 3u);
    // Value 1 is a plain message, 2 and 3 are requests. Messages of the two clients may arrive in
    // either order, so the branches go by value and not by position.
    for (const Object& message : received) {
        const Object* value = message.find("value");
        ASSERT_TRUE(value && message.origin());
        if (*value->asInt64() == 1) {
            EXPECT_TRUE(Connection::createReply(message).isNull()) << "a message that awaits no reply";
            continue;
        }
        Object answer = Connection::createReply(message);
        ASSERT_TRUE(answer.isDictionary());
        answer.set("value", *value);
        if (*value->asInt64() == 2) {
            // Anywhere but back where the request came from is a fault of the sender.
            for (const auto& peer : service.peers()) {
                if (peer != message.origin()->connection) {
                    EXPECT_THROW(peer->sendMessage(answer), ChannelError);
                }
            }
            // The refused attempts above must leave the answer usable, since the same object is
            // now sent on the connection it belongs to.
            message.origin()->connection->sendMessage(answer);
        }
    }
    EXPECT_EQ(reply.waitFor(1), std::vector<Object>{valueMessage(2)});
    first->cancel();
    second->cancel();
}

TEST_F(ConnectionTest, AMalformedFrameFromTheServiceInterruptsTheClient) {
    // A bare socket plays the service, so that the test can send bytes which are not a valid
    // frame.
    platform::FileDescriptor listening = platform::xpc::bindServiceSocket("garbled");
    std::thread service([&] {
        platform::FileDescriptor client(::accept(listening.get(), nullptr, nullptr));
        // As a little-endian length these four bytes are 0x7fffffff, or 2147483647. No body
        // follows, so the length alone has to end the link. The array also holds the literal's
        // closing NUL, which is why the write names 4 bytes.
        const char oversized[] = "\xff\xff\xff\x7f";
        ::write(client.get(), oversized, 4);
        // Keeps the service's end open until the client hangs up, so that the interruption comes
        // from the bad length and not from the service closing first.
        closedByPeer(client.get());
    });
    XpcRecorder events;
    auto connection = resumedClient("garbled", events);
    // The loss is reported twice over: once as the answer to the waiting request and once to the
    // event handler.
    EXPECT_EQ(sendAndWait(*connection, valueMessage(1)), Object::connectionInterrupted());
    EXPECT_EQ(events.waitFor(1), std::vector<Object>{Object::connectionInterrupted()});
    service.join();
    connection->cancel();
}

// The service's socket is shared with a child process. The service's own frames (the first names the
// peer, the later ones are only compared with it) arrive; the child's frame ends the link.
TEST_F(ConnectionTest, AfterThePeerHasWrittenBytesOfAnotherProcessInterruptTheClient) {
    platform::FileDescriptor listening = platform::xpc::bindServiceSocket("shared");
    XpcRecorder events;
    auto connection = resumedClient("shared", events);
    platform::FileDescriptor service(::accept(listening.get(), nullptr, nullptr));
    ASSERT_TRUE(service);
    ASSERT_TRUE(tarn::test::openAsServer(service.get()));
    for (int value : {1, 2}) {
        std::string frame =
            platform::xpc::encodeFrame(platform::xpc::FrameKind::message, 0, valueMessage(value));
        ASSERT_EQ(::write(service.get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        ASSERT_EQ(events.waitFor(value).size(), static_cast<std::size_t>(value));
    }
    // The child writes exactly a well-formed frame: only who wrote it is wrong.
    const std::string frame =
        platform::xpc::encodeFrame(platform::xpc::FrameKind::message, 0, valueMessage(3));
    std::string printf = tarn::test::printfCommand(frame);
    auto check = platform::Subprocess::launch("/bin/sh", {"-c", printf}, platform::ChildOutput::combinedPipe);
    ASSERT_EQ(check->readOutputToEnd(), frame);
    check->waitUntilExit();
    auto other =
        platform::Subprocess::launch("/bin/sh", {"-c", printf + " >&3"}, platform::ChildOutput::discard,
                                     platform::QualityOfService::defaultClass, {service.get()});
    EXPECT_EQ(other->waitUntilExit(), 0);
    EXPECT_EQ(events.waitFor(3),
              (std::vector<Object>{valueMessage(1), valueMessage(2), Object::connectionInterrupted()}));
    connection->cancel();
}

TEST_F(ConnectionTest, AMalformedFrameFromAClientClosesOnlyThatClientsConnection) {
    XpcTestService service("strict");
    platform::FileDescriptor raw = platform::xpc::connectToService("strict");
    ASSERT_FALSE(tarn::test::takeToken(raw.get()).empty());
    std::string bad = platform::xpc::encodeFrame(platform::xpc::FrameKind::message, 0, valueMessage(1));
    bad[13] = 0x07;  // the body's tag no longer says dictionary
    ASSERT_EQ(::write(raw.get(), bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    EXPECT_TRUE(closedByPeer(raw.get()));
    EXPECT_EQ(service.peerEvents().waitFor(1), std::vector<Object>{Object::connectionInvalid()});

    XpcRecorder events;
    auto good = resumedClient("strict", events);
    EXPECT_EQ(sendAndWait(*good, valueMessage(5)), valueMessage(5));
    good->cancel();
}

TEST_F(ConnectionConcurrencyTest, RepliesInFlightReachTheirOwnHandlersExactlyOnce) {
    // Answers come back in another order than the requests went out.
    XpcTestService service("slow", [](const Object& message) {
        // Scatters the delays so that neighbouring values finish out of order: 5, 6 and 7 wait 35,
        // 2 and 9 ms.
        auto delay = std::chrono::milliseconds((*message.find("value")->asInt64() * 7) % 40);
        platform::dispatch::after(delay, platform::dispatch::globalQueue(),
                                  [message] { XpcTestService::echo(message); });
    });
    XpcRecorder events;
    auto connection = resumedClient("slow", events);
    auto replyQueue = platform::dispatch::makeSerialQueue("test.replies");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 16;
    std::vector<std::atomic<int>> answers(kThreads * kPerThread);
    std::atomic<int> wrong = 0;
    std::counting_semaphore<> done(0);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Unique over all threads, from 0 to 63: thread 2 with i 5 sends 37. The value
                // therefore tells which request an answer belongs to and serves as the index into
                // answers.
                int value = t * kPerThread + i;
                // Odd requests name a serial queue and even ones pass none, so both ways of
                // delivering a reply run side by side.
                connection->sendMessageWithReply(valueMessage(value), i % 2 ? replyQueue : nullptr,
                                                 [&, value](const Object& reply) {
                                                     wrong += !(reply == valueMessage(value));
                                                     ++answers[value];
                                                     done.release();
                                                 });
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // Each handler releases done as its last step, so 64 acquisitions mean that the counters are
    // complete and that no first call still uses these locals.
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        ASSERT_TRUE(done.try_acquire_for(10s)) << i << " replies";
    }
    // Leaves time for a handler to run a second time, which would raise its count above 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wrong, 0);
    for (const auto& count : answers) {
        EXPECT_EQ(count, 1);
    }
    EXPECT_TRUE(events.recorded().empty());
    connection->cancel();
}

TEST_F(ConnectionConcurrencyTest, AReplyHandlerRunsOnTheQueueGivenWithTheRequest) {
    XpcTestService service("echo");
    XpcRecorder events;
    auto connection = resumedClient("echo", events);
    auto replyQueue = platform::dispatch::makeSerialQueue("test.given");
    std::binary_semaphore release(0);
    std::thread::id blockerThread;
    std::thread::id replyThread;
    std::atomic<bool> released = false;
    std::atomic<bool> ranAfterRelease = false;
    std::binary_semaphore replied(0);
    // Occupies the serial queue before the request is sent. A handler that ran early or elsewhere
    // would read released as false, because the flag is set only after the semaphore lets this
    // block go on.
    replyQueue->async([&] {
        blockerThread = std::this_thread::get_id();
        release.acquire();
        released = true;
    });
    connection->sendMessageWithReply(valueMessage(1), replyQueue, [&](const Object& reply) {
        replyThread = std::this_thread::get_id();
        ranAfterRelease = released.load() && reply == valueMessage(1);
        replied.release();
    });
    // The reply is there long before the queue is free; it must wait for the queue.
    std::this_thread::sleep_for(100ms);
    release.release();
    ASSERT_TRUE(replied.try_acquire_for(10s));
    EXPECT_TRUE(ranAfterRelease);
    // Equal ids show that the queue ran the handler. Both ids are plain variables; acquiring
    // replied puts their writes before this read.
    EXPECT_EQ(replyThread, blockerThread);
    connection->cancel();
}

TEST_F(ConnectionConcurrencyTest, CancelAnswersEveryAwaitedReplyWithInvalidAndEndsTheHandlerWithInvalidOnce) {
    // The service holds every request without answering, until after the client is gone.
    XpcTestService service("holding", [](const Object&) {});
    XpcRecorder events;
    auto connection = resumedClient("holding", events);
    XpcRecorder replies;
    for (int i = 0; i < 3; ++i) {
        connection->sendMessageWithReply(valueMessage(i), nullptr, replies.handler());
    }
    // Cancelling only after all three requests have reached the service makes sure that they are
    // awaiting replies and not still unsent.
    auto held = service.peerEvents().waitFor(3);
    ASSERT_EQ(held.size(), 3u);
    connection->cancel();
    EXPECT_EQ(replies.waitFor(3), std::vector<Object>(3, Object::connectionInvalid()));
    EXPECT_EQ(events.waitFor(1), std::vector<Object>{Object::connectionInvalid()});

    // Later requests get invalid at once; the service's late answers and later messages reach no one.
    EXPECT_EQ(sendAndWait(*connection, valueMessage(9)), Object::connectionInvalid());
    connection->sendMessage(valueMessage(10));
    for (const Object& message : held) {
        XpcTestService::echo(message);
    }
    // The client going away is the end of the service's connection to it.
    EXPECT_EQ(service.peerEvents().waitFor(4).back(), Object::connectionInvalid());
    // Gives the late answers time to go astray. Request 9 did not use the replies recorder, so its
    // count must stay at 3.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.recorded(), std::vector<Object>{Object::connectionInvalid()});
    EXPECT_EQ(replies.recorded().size(), 3u);
}

TEST_F(ConnectionConcurrencyTest, ASynchronousRequestWaitsForItsReplyOrTheEndOfTheConnection) {
    XpcTestService echo("sync.echo");
    XpcRecorder events;
    auto client = resumedClient("sync.echo", events);
    // Blocks the test's own thread until the reply is there, and returns it directly instead of
    // through a handler.
    Object reply = client->sendMessageWithReplySync(valueMessage(7));
    ASSERT_TRUE(reply.isDictionary()) << reply.description();
    EXPECT_EQ(*reply.find("value"), Object::int64(7));
    EXPECT_EQ(reply.origin()->sender.pid(), ::getpid());

    XpcTestService holding("sync.holding", [](const Object&) {});
    auto waiting = resumedClient("sync.holding", events);
    // Cancels only once the service holds the request, so the synchronous call is already under
    // way. Without this thread the call would wait for a reply that nobody sends.
    std::thread canceller([&] {
        holding.peerEvents().waitFor(1);
        waiting->cancel();
    });
    EXPECT_EQ(waiting->sendMessageWithReplySync(valueMessage(8)), Object::connectionInvalid());
    canceller.join();
    client->cancel();
}

// A peer connection whose events are taken up on the receiving thread while its queue is idle. The first
// event of each round finds the queue idle and sends a request back; its reply handler holds the queue
// while the rest of the round arrives, so those events wait behind it on the queue. Still each event comes
// once, in order, and nothing on the queue overlaps.
TEST_F(ConnectionConcurrencyTest, EventsTakenUpOnTheReceivingThreadKeepTheirOrderBehindQueuedWork) {
    constexpr int kRounds = 4;
    constexpr int kPerRound = 16;
    // Shared by the handlers through a shared_ptr, so it lives as long as one of them can still
    // run. The mutex guards the containers and the two counters; the semaphores need no lock.
    struct Record {
        std::mutex mutex;
        std::vector<std::int64_t> values;
        std::set<std::thread::id> eventThreads;
        std::set<std::thread::id> replyThreads;
        int running = 0;
        int overlaps = 0;
        std::counting_semaphore<> events{0};
        // The reply handler signals replyStarted once it holds the queue, then stays there until
        // the test releases proceed.
        std::binary_semaphore replyStarted{0};
        std::binary_semaphore proceed{0};
        std::vector<std::shared_ptr<Connection>> peers;

        void enter() {
            std::lock_guard lock(mutex);
            // The old count is compared: entering while another handler is inside finds 1 instead
            // of 0 and adds one overlap.
            overlaps += running++ != 0;
        }
        void leave() {
            std::lock_guard lock(mutex);
            --running;
        }
    };
    auto record = std::make_shared<Record>();
    auto listener = platform::xpc::Listener::create("mixed");
    listener->setConnectionHandler([record](std::shared_ptr<Connection> peer) {
        // The event handler is stored in the peer, so capturing a shared_ptr there would make the
        // peer keep itself alive.
        std::weak_ptr<Connection> weak = peer;
        auto onReply = [record](const Object&) {
            record->enter();
            {
                std::lock_guard lock(record->mutex);
                record->replyThreads.insert(std::this_thread::get_id());
            }
            record->replyStarted.release();
            // Waits while still counted as running but without holding the mutex. An event handler
            // that ran meanwhile would get through enter and be counted as an overlap, not merely
            // be held up by the lock.
            record->proceed.acquire();
            record->leave();
        };
        peer->setEventHandler(
            [record, weak, onReply](const Object& event) {
                // Errors such as the one that follows a cancel carry no value and are not part of
                // the order being checked.
                if (event.isError()) {
                    return;
                }
                record->enter();
                std::int64_t value = *event.find("value")->asInt64();
                {
                    std::lock_guard lock(record->mutex);
                    record->values.push_back(value);
                    record->eventThreads.insert(std::this_thread::get_id());
                }
                // True for the first event of each round: 0, 16, 32 and 48.
                if (auto connection = weak.lock(); connection && value % kPerRound == 0) {
                    connection->sendMessageWithReply(valueMessage(value), nullptr, onReply);
                }
                // Leaving before the release means that once the test has counted a round's
                // events, none of them is still marked as running.
                record->leave();
                record->events.release();
            },
            Connection::Delivery::receivingThreadWhenIdle);
        peer->resume();
        std::lock_guard lock(record->mutex);
        // Holds the peer until the test cancels it, as the handler has only a weak reference.
        record->peers.push_back(std::move(peer));
    });
    listener->resume();

    auto client = Connection::createForService("mixed");
    // Here the client answers: it echoes the request that the peer sends back, and that echo is
    // what starts onReply.
    client->setEventHandler([](const Object& event) {
        if (!event.isError()) {
            XpcTestService::echo(event);
        }
    });
    client->resume();
    for (int round = 0; round < kRounds; ++round) {
        client->sendMessage(valueMessage(round * kPerRound));
        // From here on the peer's queue is held, so the other 15 messages of the round arrive
        // behind it.
        ASSERT_TRUE(record->replyStarted.try_acquire_for(10s)) << round;
        for (int i = 1; i < kPerRound; ++i) {
            client->sendMessage(valueMessage(round * kPerRound + i));
        }
        std::this_thread::sleep_for(20ms);  // the rest of the round reaches the busy queue
        record->proceed.release();
        // Counts all 16 events, the first included, before the next round, whose first event is
        // meant to find the queue idle again.
        for (int i = 0; i < kPerRound; ++i) {
            ASSERT_TRUE(record->events.try_acquire_for(10s)) << round << " " << i;
        }
    }
    client->cancel();
    listener->cancel();
    // Error events return before taking the mutex, so the peers can be cancelled with it held
    // without blocking on their own handlers.
    std::lock_guard lock(record->mutex);
    for (const auto& peer : record->peers) {
        peer->cancel();
    }
    EXPECT_EQ(record->overlaps, 0);
    std::vector<std::int64_t> expected(kRounds * kPerRound);
    for (int i = 0; i < kRounds * kPerRound; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(record->values, expected);
    // Both ways were taken: events on the queue's thread, behind reply handlers, and events on a thread
    // that never ran one, the receiving thread.
    std::size_t onQueue = 0;
    for (const auto& thread : record->eventThreads) {
        // A set's count is 0 or 1, so the sum is the number of event threads that also ran a reply
        // handler. It must lie strictly between none and all of them.
        onQueue += record->replyThreads.count(thread);
    }
    EXPECT_GT(onQueue, 0u);
    EXPECT_LT(onQueue, record->eventThreads.size());
}

// The service sends three notes back before each reply. Threads wait synchronously side by side (one of
// them at a time reads for the others too), beside requests with reply handlers: every call gets its own
// reply once, and the event handler gets every note, each request's notes in their order.
TEST_F(ConnectionConcurrencyTest, SynchronousRequestsReadTheirRepliesWithWhateverCameBefore) {
    constexpr int kNotes = 3;
    XpcTestService service("noting", [](const Object& request) {
        std::int64_t value = *request.find("value")->asInt64();
        // A note packs the request and its index into one number: value 10 sends 30, 31 and 32,
        // and dividing by 3 gives back 10 with the remainders 0, 1 and 2.
        for (int i = 0; i < kNotes; ++i) {
            request.origin()->connection->sendMessage(
                Object::dictionary({{"note", Object::int64(value * kNotes + i)}}));
        }
        XpcTestService::echo(request);
    });
    XpcRecorder events;
    auto connection = resumedClient("noting", events);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    std::atomic<int> wrong = 0;
    XpcRecorder handled;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each call its own even number from 0 to 198; thread 2 with i 3 sends 106.
                int value = (t * kPerThread + i) * 2;
                // Only thread 0 uses reply handlers. The other three block in synchronous calls on
                // the same connection.
                if (t == 0) {
                    connection->sendMessageWithReply(valueMessage(value), nullptr, handled.handler());
                } else {
                    wrong +=
                        !(connection->sendMessageWithReplySync(valueMessage(value)) == valueMessage(value));
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(wrong, 0);
    auto replies = handled.waitFor(kPerThread);
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(kPerThread));
    // Thread 0 sent 0, 2, 4 and so on, and its replies must be recorded in that same order.
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(replies[i], valueMessage(i * 2));
    }
    // 4 threads with 25 requests of 3 notes each make 300.
    const std::size_t total = kThreads * kPerThread * kNotes;
    auto notes = events.waitFor(total);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(events.recorded().size(), total);
    std::map<std::int64_t, std::int64_t> lastNote;
    for (const Object& note : notes) {
        const Object* number = note.find("note");
        ASSERT_TRUE(number) << note.description();
        std::int64_t request = *number->asInt64() / kNotes;
        std::int64_t index = *number->asInt64() % kNotes;
        // Notes of different requests may mix, so order is checked per request: the first index
        // must be 0 and each later one the last plus 1. A lost, repeated or swapped note breaks
        // the chain.
        EXPECT_EQ(index, lastNote.count(request) ? lastNote[request] + 1 : 0) << "request " << request;
        lastNote[request] = index;
    }
    // 300 notes over exactly 100 requests, with no index above 2, leave three for each request.
    EXPECT_EQ(lastNote.size(), static_cast<std::size_t>(kThreads * kPerThread));
    connection->cancel();
}
