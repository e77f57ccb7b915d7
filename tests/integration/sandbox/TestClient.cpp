// A client for launchd's tests:  sandbox_test_client SERVICE [hold|xpc]
// Connects to the Mach service's socket and prints what happened: "reply B" for the byte the service
// answered to an "x", "closed" when the connection ended without one, "connect failed: REASON". With
// "hold" it sends nothing and waits for the connection to end. With "xpc" it asks the XPC test service
// for an echo of 5 over an XPC connection and prints the answer's "value", "pid" and
// "activationVariablesLeft".
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <iostream>
#include <string>

#include "Platform/FileDescriptor.hpp"
#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "tests/support/XpcRecorder.hpp"

namespace {

using platform::xpc::Object;

int askOverXpc(const std::string& service) {
    tarn::test::XpcRecorder events;
    auto client = tarn::test::resumedClient(service, events);
    Object reply = tarn::test::sendAndWait(
        *client, Object::dictionary({{"op", Object::string("echo")}, {"value", Object::int64(5)}}),
        std::chrono::seconds(20));
    const Object* value = reply.find("value");
    const Object* pid = reply.find("pid");
    const Object* left = reply.find("activationVariablesLeft");
    client->cancel();
    if (!value || !value->asInt64() || !pid || !pid->asInt64() || !left || !left->asBool()) {
        std::cout << "no xpc reply" << std::endl;
        return 1;
    }
    std::cout << "xpc value " << *value->asInt64() << " pid " << *pid->asInt64() << " variables left "
              << (*left->asBool() ? "yes" : "no") << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sandbox_test_client SERVICE [hold|xpc]\n";
        return 2;
    }
    std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "xpc") {
        return askOverXpc(argv[1]);
    }
    bool hold = mode == "hold";
    platform::FileDescriptor socket;
    try {
        socket = platform::xpc::connectToService(argv[1]);
    } catch (const platform::xpc::ChannelError& error) {
        std::cout << "connect failed: " << error.localizedDescription() << std::endl;
        return 1;
    }
    // A service that turns clients away may close before the byte is sent; that is an answer too.
    if (!hold && send(socket.get(), "x", 1, MSG_NOSIGNAL) != 1) {
        std::cout << "closed" << std::endl;
        return 3;
    }
    pollfd answer{socket.get(), POLLIN, 0};
    if (poll(&answer, 1, 30'000) != 1) {
        std::cout << "no answer" << std::endl;
        return 4;
    }
    char byte = 0;
    if (read(socket.get(), &byte, 1) == 1) {
        std::cout << "reply " << byte << std::endl;
        return 0;
    }
    std::cout << "closed" << std::endl;
    return hold ? 0 : 3;
}
