// A client for launchd's tests:  sandbox_test_client SERVICE [hold]
// Connects to the Mach service's socket and prints what happened: "reply B" for the byte the service
// answered to an "x", "closed" when the connection ended without one, "connect failed: REASON". With
// "hold" it sends nothing and waits for the connection to end.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <iostream>
#include <string>

#include "Platform/FileDescriptor.hpp"
#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/Rendezvous.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sandbox_test_client SERVICE [hold]\n";
        return 2;
    }
    bool hold = argc > 2 && std::string(argv[2]) == "hold";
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
