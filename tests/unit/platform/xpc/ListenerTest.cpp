/*
 * Runs a listener and its clients together and checks what each side sees as the listener is
 * resumed, cancelled or refused a name. Replies and events arrive asynchronously in recorders:
 * waitFor blocks until the expected number is there, while short sleeps are used to show that
 * nothing arrived.
 */
#include "Platform/xpc/Listener.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <thread>

#include "Platform/xpc/ChannelError.hpp"
#include "tests/support/XpcTestService.hpp"

using namespace std::chrono_literals;
using platform::xpc::ChannelError;
using platform::xpc::Connection;
using platform::xpc::Listener;
using platform::xpc::Object;
using tarn::test::resumedClient;
using tarn::test::sendAndWait;
using tarn::test::valueMessage;
using tarn::test::XpcRecorder;
using tarn::test::XpcTestService;

namespace {

class ListenerTest : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, and this member outlives the services
    // and connections that are local to the test body.
    tarn::test::TestRendezvous rendezvous;
};

}  // namespace

TEST_F(ListenerTest, ClientsThatConnectBeforeResumeAreServedOnceItResumes) {
    XpcTestService service("later", XpcTestService::echo, /*resume=*/false);
    XpcRecorder events;
    auto connection = resumedClient("later", events);
    XpcRecorder reply;
    connection->sendMessageWithReply(valueMessage(3), nullptr, reply.handler());
    // Nothing signals that a reply is absent, so the test allows 100 ms for one to turn up too
    // early. The message sent above must then be answered after resume without being sent again.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(reply.recorded().empty());
    service.listener().resume();
    EXPECT_EQ(reply.waitFor(1), std::vector<Object>{valueMessage(3)});
    connection->cancel();
}

TEST_F(ListenerTest, CancelEndsTheServiceButNotTheConnectionsItMade) {
    XpcTestService service("ending");
    XpcRecorder listenerEvents;
    service.listener().setEventHandler(listenerEvents.handler());
    XpcRecorder events;
    auto existing = resumedClient("ending", events);
    ASSERT_EQ(sendAndWait(*existing, valueMessage(1)), valueMessage(1));

    service.listener().cancel();
    EXPECT_EQ(listenerEvents.waitFor(1), std::vector<Object>{Object::connectionInvalid()});
    EXPECT_FALSE(std::filesystem::exists(rendezvous.folder() / "ending"));
    EXPECT_EQ(sendAndWait(*existing, valueMessage(2)), valueMessage(2));
    // Connecting to the ended service does not fail at this call; the failure comes back as the
    // answer to the first message.
    auto newcomer = resumedClient("ending", events);
    EXPECT_EQ(sendAndWait(*newcomer, valueMessage(3)), Object::connectionInvalid());
    // A second cancel must add no event: after the pause the recorder still holds just the one
    // from the first cancel.
    service.listener().cancel();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listenerEvents.recorded().size(), 1u);
    existing->cancel();
}

TEST_F(ListenerTest, ANameThatIsNotPlainOrIsServedAlreadyIsRefused) {
    // This service has to stay alive through the loop, or "taken" would no longer be in use.
    XpcTestService service("taken");
    const std::vector<std::pair<std::string, ChannelError::Case>> cases = {
        {"taken", ChannelError::Case::serviceInUse},
        {"../taken", ChannelError::Case::invalidServiceName},
        {"", ChannelError::Case::invalidServiceName},
    };
    for (const auto& [name, expected] : cases) {
        try {
            Listener::create(name);
            // Reached when create did not throw. The failure is not fatal, so the remaining names
            // are still tried.
            ADD_FAILURE() << name << ": created";
        } catch (const ChannelError& error) {
            EXPECT_EQ(error.errorCase(), expected) << name;
        }
    }
}
