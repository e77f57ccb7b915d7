#include "tests/integration/xpc/TransportTestAttacks.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "Platform/Bookmark.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "tests/support/RawHandshake.hpp"

namespace tarn::test {
namespace {

using platform::FileDescriptor;
using platform::xpc::Object;

std::string requestFrame(std::uint64_t slot, const std::string& location) {
    transport::Bytes bookmark{platform::bookmark::bookmarkData(platform::bundle::mainBundleLocation())};
    Object request = location.empty()
                         ? transport::RequestMessage::build(transport::noopRoute(), bookmark)
                         : transport::RequestMessage::build(XPCRoutes::setPKGLocation(), location, bookmark);
    return platform::xpc::encodeFrame(platform::xpc::FrameKind::request, slot, request);
}

// Until the server closes it, or the time runs out; any bytes read on the way are dropped.
bool closedWithin(int socket, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd readable{socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return true;
        }
    }
}

int hold(const std::string& service, int count) {
    std::vector<FileDescriptor> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(platform::xpc::connectToService(service));
    }
    int tokens = 0;
    int closed = 0;
    for (auto& socket : sockets) {
        pollfd readable{socket.get(), POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1) {
            continue;
        }
        takeToken(socket.get(), false).empty() ? ++closed : ++tokens;
    }
    std::cout << "tokens " << tokens << ", closed " << closed << std::endl;
    for (auto& socket : sockets) {
        if (!closedWithin(socket.get(), std::chrono::seconds(30))) {
            return 0;
        }
    }
    std::cout << "all closed" << std::endl;
    return 0;
}

// A connection opened as a client opens it, on which "setPKGLocation=own" has been answered; nothing
// when the server gave no token.
FileDescriptor openWithOwnRequestAnswered(const std::string& service) {
    FileDescriptor socket = platform::xpc::connectToService(service);
    if (takeToken(socket.get()).empty()) {
        std::cout << "no token" << std::endl;
        return {};
    }
    std::string own = requestFrame(1, "own");
    ::send(socket.get(), own.data(), own.size(), MSG_NOSIGNAL);
    pollfd readable{socket.get(), POLLIN, 0};
    char reply[512];
    if (::poll(&readable, 1, 5000) == 1 && ::recv(socket.get(), reply, sizeof reply, 0) > 0) {
        std::cout << "own answered" << std::endl;
    }
    return socket;
}

int childWrites(const std::string& service) {
    FileDescriptor socket = openWithOwnRequestAnswered(service);
    if (!socket) {
        return 0;
    }
    // The child's bytes are a request as good as the parent's; only who writes them differs.
    std::string child = requestFrame(2, "child");
    std::string printf = tarn::test::printfCommand(child);
    auto writer =
        platform::Subprocess::launch("/bin/sh", {"-c", printf + " >&3"}, platform::ChildOutput::discard,
                                     platform::QualityOfService::defaultClass, {socket.get()});
    writer->waitUntilExit();
    if (closedWithin(socket.get(), std::chrono::seconds(5))) {
        std::cout << "closed" << std::endl;
    }
    return 0;
}

int execRace(const std::string& service, int noops, const std::vector<std::string>& program) {
    FileDescriptor socket = platform::xpc::connectToService(service);
    ::fcntl(socket.get(), F_SETFL, O_NONBLOCK);
    std::string queued;
    for (int i = 0; i < noops; ++i) {
        queued += requestFrame(static_cast<std::uint64_t>(i + 1), "");
    }
    queued += requestFrame(static_cast<std::uint64_t>(noops + 1), "attack");
    // As much as the socket takes before anyone reads.
    std::size_t sent = 0;
    while (sent < queued.size()) {
        ssize_t n = ::send(socket.get(), queued.data() + sent, queued.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::dup2(socket.get(), 3);
    ::fcntl(3, F_SETFL, 0);
    std::vector<char*> argv;
    for (const std::string& argument : program) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::cerr << "exec failed" << std::endl;
    return 1;
}

int execWrites(const std::string& service) {
    FileDescriptor socket = openWithOwnRequestAnswered(service);
    if (!socket) {
        return 0;
    }
    // The same process, the same connection, another program: only the program that writes differs.
    ::dup2(socket.get(), 3);
    std::string script = tarn::test::printfCommand(requestFrame(2, "attack")) +
                         " >&3 && timeout 5 cat <&3 > /dev/null && echo closed";
    ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
    std::cerr << "exec failed" << std::endl;
    return 1;
}

int flood(const std::string& service, int count) {
    std::string tiny = platform::xpc::encodeFrame(platform::xpc::FrameKind::message, 0, Object::dictionary());
    for (int connection = 0; connection < count; ++connection) {
        FileDescriptor socket = platform::xpc::connectToService(service);
        for (int i = 0; i < count; ++i) {
            if (::send(socket.get(), tiny.data(), tiny.size(), MSG_NOSIGNAL) <= 0) {
                break;
            }
        }
    }
    std::cout << "sent" << std::endl;
    return 0;
}

int oversized(const std::string& service, int count) {
    // A header for the largest body a frame may have, then as much of the body as the socket takes.
    std::string bytes(platform::xpc::kFrameHeaderSize, '\0');
    std::size_t length = platform::xpc::kMaxFrameBodySize - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    }
    bytes.resize(bytes.size() + length, 'x');
    std::vector<FileDescriptor> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(platform::xpc::connectToService(service));
        ::fcntl(sockets.back().get(), F_SETFL, O_NONBLOCK);
        ssize_t n = ::send(sockets.back().get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        (void)n;
    }
    std::cout << "sent" << std::endl;
    return 0;
}

}  // namespace

int runAttack(const std::vector<std::string>& arguments) {
    try {
        const std::string& attack = arguments.at(0);
        const std::string& service = arguments.at(1);
        if (attack == "hold") {
            return hold(service, std::stoi(arguments.at(2)));
        }
        if (attack == "child-writes") {
            return childWrites(service);
        }
        if (attack == "exec-writes") {
            return execWrites(service);
        }
        if (attack == "exec-race") {
            return execRace(service, std::stoi(arguments.at(2)), {arguments.begin() + 3, arguments.end()});
        }
        if (attack == "oversized") {
            return oversized(service, std::stoi(arguments.at(2)));
        }
        if (attack == "flood") {
            return flood(service, std::stoi(arguments.at(2)));
        }
    } catch (const std::exception& error) {
        std::cerr << "attack failed: " << error.what() << std::endl;
    }
    return 2;
}

}  // namespace tarn::test
