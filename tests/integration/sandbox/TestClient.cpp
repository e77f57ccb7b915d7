// A client for launchd's tests:  sandbox_test_client SERVICE [hold]
// Connects to the Mach service's socket and prints what happened: "reply B" for the byte the service
// answered to an "x", "closed" when the connection ended without one, "connect failed: REASON". With
// "hold" it sends nothing and waits for the connection to end.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include "Platform/launchd/MachServiceRendezvous.hpp"
#include "Platform/launchd/UnixSocket.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sandbox_test_client SERVICE [hold]\n";
        return 2;
    }
    bool hold = argc > 2 && std::string(argv[2]) == "hold";
    platform::launchd::UnixSocket socket;
    try {
        socket = platform::launchd::UnixSocket::connectTo(platform::launchd::machServiceSocketPath(argv[1]));
    } catch (const std::system_error& error) {
        std::cout << "connect failed: " << std::strerror(error.code().value()) << std::endl;
        return 1;
    }
    // A service that turns clients away may close before the byte is sent; that is an answer too.
    if (!hold && send(socket.fd(), "x", 1, MSG_NOSIGNAL) != 1) {
        std::cout << "closed" << std::endl;
        return 3;
    }
    pollfd answer{socket.fd(), POLLIN, 0};
    if (poll(&answer, 1, 30'000) != 1) {
        std::cout << "no answer" << std::endl;
        return 4;
    }
    char byte = 0;
    if (read(socket.fd(), &byte, 1) == 1) {
        std::cout << "reply " << byte << std::endl;
        return 0;
    }
    std::cout << "closed" << std::endl;
    return hold ? 0 : 3;
}
