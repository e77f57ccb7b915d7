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
using tarn::test::sendAndWait;
using tarn::test::XpcRecorder;
using tarn::test::XpcTestService;

namespace {

Object request(std::int64_t value) {
    return Object::dictionary({{"value", Object::int64(value)}});
}

class ListenerTest : public ::testing::Test {
  protected:
    tarn::test::TestRendezvous rendezvous;
};

}  // namespace

TEST_F(ListenerTest, ClientsThatConnectBeforeResumeAreServedOnceItResumes) {
    XpcTestService service("later", XpcTestService::echo, /*resume=*/false);
    auto connection = Connection::createForService("later");
    connection->setEventHandler([](const Object&) {});
    connection->resume();
    XpcRecorder reply;
    connection->sendMessageWithReply(request(3), nullptr, reply.handler());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(reply.recorded().empty());
    service.listener().resume();
    EXPECT_EQ(reply.waitFor(1), std::vector<Object>{request(3)});
    connection->cancel();
}

TEST_F(ListenerTest, CancelEndsTheServiceButNotTheConnectionsItMade) {
    XpcTestService service("ending");
    XpcRecorder listenerEvents;
    service.listener().setEventHandler(listenerEvents.handler());
    auto existing = Connection::createForService("ending");
    existing->setEventHandler([](const Object&) {});
    existing->resume();
    ASSERT_EQ(sendAndWait(*existing, request(1)), request(1));

    service.listener().cancel();
    EXPECT_EQ(listenerEvents.waitFor(1), std::vector<Object>{Object::connectionInvalid()});
    EXPECT_FALSE(std::filesystem::exists(rendezvous.folder() / "ending"));
    EXPECT_EQ(sendAndWait(*existing, request(2)), request(2));
    auto newcomer = Connection::createForService("ending");
    newcomer->resume();
    EXPECT_EQ(sendAndWait(*newcomer, request(3)), Object::connectionInvalid());
    service.listener().cancel();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listenerEvents.recorded().size(), 1u);
    existing->cancel();
}

TEST_F(ListenerTest, ANameThatIsNotPlainOrIsServedAlreadyIsRefused) {
    XpcTestService service("taken");
    const std::vector<std::pair<std::string, ChannelError::Case>> cases = {
        {"taken", ChannelError::Case::serviceInUse},
        {"../taken", ChannelError::Case::invalidServiceName},
        {"", ChannelError::Case::invalidServiceName},
    };
    for (const auto& [name, expected] : cases) {
        try {
            Listener::create(name);
            ADD_FAILURE() << name << ": created";
        } catch (const ChannelError& error) {
            EXPECT_EQ(error.errorCase(), expected) << name;
        }
    }
}
