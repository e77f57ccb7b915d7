// Round trips of a "setChecksum" request (a 64-character text) with its acknowledgement between two
// processes, through TransportClient and TransportServer (the server checks the sender of every
// message), beside a plain AF_UNIX request/response echo of the same bytes: the encoded request frame
// out and the encoded reply frame back.
//
//   bench_xpc [--round-trips N] [--runs N]
//
// Each side is timed over N round trips after a warm-up, best of the runs, the two sides taking turns.
// The last line is "ratio: R", R being the echo's time over ours (our rate over the echo's).
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/ReplyMessage.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "Common/xpc/TransportClient.hpp"
#include "Common/xpc/TransportServer.hpp"
#include "Platform/Bookmark.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Console.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Rendezvous.hpp"
#include "bench/support/BenchProcess.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::xpc::Object;
const std::string kService = "tarn.bench.xpc";
const std::string kChecksum(64, 'a');
constexpr int kEchoFd = 3;

struct Options {
    int roundTrips = 20000;
    int runs = 3;
};

// "--round-trips N" beside the benchmarks' shared "--runs N".
Options parseOptions(int argc, char** argv) {
    Options options;
    options.runs = bench::parseOptions(argc, argv, {}).runs;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--round-trips") {
            options.roundTrips = std::clamp(std::atoi(argv[i + 1]), 100, 10'000'000);
        }
    }
    return options;
}

// The bytes the transport puts on the wire for one request and its reply.
struct Frames {
    std::string request;
    std::string reply;
};

Frames transportFrames() {
    transport::Bytes bookmark{platform::bookmark::bookmarkData(platform::bundle::mainBundleLocation())};
    Object request = transport::RequestMessage::build(XPCRoutes::setChecksum(), kChecksum, bookmark);
    Object reply = Object::dictionary();
    transport::ReplyMessage::setSuccess(reply, transport::RequestMessage::read(request).requestId);
    return {platform::xpc::encodeFrame(platform::xpc::FrameKind::request, 1, request),
            platform::xpc::encodeFrame(platform::xpc::FrameKind::reply, 1, reply)};
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readExactly(int fd, std::string& buffer, std::size_t size) {
    buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer.data() + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The echo peer: reads each request frame and answers with the reply frame, until the socket closes.
int serveEcho() {
    Frames frames = transportFrames();
    std::string buffer;
    while (readExactly(kEchoFd, buffer, frames.request.size()) && writeAll(kEchoFd, frames.reply)) {
    }
    return 0;
}

int serveTransport() {
    auto server = transport::TransportServer::create(
        kService, transport::PeerRequirement::ofOwnTeam(transport::PeerRole::server));
    auto stored = std::make_shared<std::string>();
    server->registerRoute(XPCRoutes::setChecksum(), [stored](const std::string& checksum) {
        // Requests come one at a time here, so the store needs no lock.
        *stored = checksum;
    });
    server->setErrorHandler([](const transport::TransportError& error) {
        platform::console::printErrorLine("server error: " + error.description());
    });
    platform::console::printLine("ready");
    server->startAndBlock();
}

// Seconds for the given number of round trips, best of the runs; each run of ours and of the echo's
// alternate so that both see the same machine.
struct Timings {
    double ours = std::numeric_limits<double>::max();
    double echo = std::numeric_limits<double>::max();
};

double timeTransport(transport::TransportClient& client, int roundTrips) {
    auto start = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        client.send(XPCRoutes::setChecksum(), kChecksum);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timeEcho(int fd, const Frames& frames, int roundTrips) {
    std::string buffer;
    auto start = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        if (!writeAll(fd, frames.request) || !readExactly(fd, buffer, frames.reply.size())) {
            throw std::runtime_error("the echo peer went away");
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<platform::Subprocess> startChild(const std::string& self, const std::string& mode,
                                                 const std::vector<int>& passed = {}) {
    return platform::Subprocess::launch(self, {mode}, platform::ChildOutput::combinedPipe,
                                        platform::QualityOfService::defaultClass, passed);
}

int runBenchmark(const Options& options, const std::string& self) {
    auto rendezvous = std::filesystem::temp_directory_path() / ("bench-xpc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(rendezvous);
    ::setenv(platform::xpc::kRendezvousFolderVariable, rendezvous.c_str(), 1);

    auto server = startChild(self, "--serve-transport");
    char ready[16] = {};
    if (::read(server->outputFd(), ready, sizeof ready) <= 0 || std::string(ready).rfind("ready", 0) != 0) {
        throw std::runtime_error("the transport server did not start");
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    platform::FileDescriptor ours(pair[0]);
    platform::FileDescriptor theirs(pair[1]);
    auto echo = startChild(self, "--serve-echo", {theirs.get()});
    theirs.reset();

    transport::TransportClient client(kService);
    Frames frames = transportFrames();
    // Warm-up: the connection with its "noop" and the first code checks are not counted.
    timeTransport(client, 200);
    timeEcho(ours.get(), frames, 200);
    Timings best;
    for (int run = 0; run < options.runs; ++run) {
        best.ours = std::min(best.ours, timeTransport(client, options.roundTrips));
        best.echo = std::min(best.echo, timeEcho(ours.get(), frames, options.roundTrips));
    }
    ours.reset();
    server->terminate();
    server->waitUntilExit();
    echo->waitUntilExit();
    std::filesystem::remove_all(rendezvous);

    const double n = options.roundTrips;
    std::printf("request frame %zu bytes, reply frame %zu bytes; %d round trips, best of %d runs each\n",
                frames.request.size(), frames.reply.size(), options.roundTrips, options.runs);
    std::printf(
        "ours (TransportClient -> TransportServer, sender checked on every message): %.0f round trips/s, "
        "%.1f us each\n",
        n / best.ours, best.ours / n * 1e6);
    std::printf("plain AF_UNIX echo of the same frames: %.0f round trips/s, %.1f us each\n", n / best.echo,
                best.echo / n * 1e6);
    std::printf("ratio: %.2f\n", best.echo / best.ours);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--serve-transport") {
            return serveTransport();
        }
        if (mode == "--serve-echo") {
            return serveEcho();
        }
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        return runBenchmark(parseOptions(argc, argv), self);
    } catch (const std::exception& error) {
        std::cerr << "bench_xpc: " << error.what() << std::endl;
        return 1;
    }
}
