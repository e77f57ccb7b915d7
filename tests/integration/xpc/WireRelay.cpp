#include "tests/integration/xpc/WireRelay.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <functional>

#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace tarn::test {

using platform::FileDescriptor;
using platform::xpc::Object;

namespace {

// Components "tests" and "sleep" give "tests/sleep"; a component that is no string shows as "?",
// and a message without a route gives empty text.
std::string routeOf(const Object& message) {
    const Object* route = message.find("__route");
    const Object* components = route ? route->find("pathComponents") : nullptr;
    std::string text;
    if (components && components->asArray()) {
        for (const Object& component : *components->asArray()) {
            text += (text.empty() ? "" : "/") + (component.asString() ? *component.asString() : "?");
        }
    }
    return text;
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the process.
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies bytes from one socket to the other until either end closes; each chunk is shown to inspect first.
void pump(int from, int to, const std::function<void(std::string_view)>& inspect) {
    char chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        // Inspecting before forwarding means a request is on record before the server has all of
        // it, so whoever has seen its reply finds it listed.
        inspect(std::string_view(chunk, static_cast<std::size_t>(n)));
        if (!writeAll(to, chunk, static_cast<std::size_t>(n))) {
            break;
        }
    }
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
}

}  // namespace

WireRelay::WireRelay(const std::string& service, std::string upstreamService)
    : upstream_(std::move(upstreamService)), listening_(platform::xpc::bindServiceSocket(service)) {
    // Started in the body, once the mutex and lists declared after acceptor_ exist.
    acceptor_ = std::thread([this] { acceptClients(); });
}

WireRelay::~WireRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& pair : pairs_) {
            ::shutdown(pair->client.get(), SHUT_RDWR);
            ::shutdown(pair->server.get(), SHUT_RDWR);
        }
    }
    ::shutdown(listening_.get(), SHUT_RDWR);
    // The acceptor adds to pumps_, so it must end before that list is walked without the lock.
    acceptor_.join();
    for (auto& pump : pumps_) {
        pump.join();
    }
}

void WireRelay::acceptClients() {
    for (int number = 1;; ++number) {
        FileDescriptor client(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::lock_guard lock(mutex_);
        if (stopping_ || !client) {
            return;
        }
        FileDescriptor server;
        try {
            server = platform::xpc::connectToService(upstream_);
        } catch (const platform::xpc::ChannelError&) {
            // The number is used up all the same: if client 1 fails here, the next is 2.
            continue;  // no server now: the client sees its connection end
        }
        // Held by pointer so that the reference given to the thread survives the vector's growth.
        pairs_.push_back(std::make_unique<Pair>(Pair{std::move(client), std::move(server)}));
        Pair& pair = *pairs_.back();
        pumps_.emplace_back([this, number, &pair] { relay(number, pair); });
    }
}

void WireRelay::relay(int number, Pair& pair) {
    std::thread back([&pair] { pump(pair.server.get(), pair.client.get(), [](std::string_view) {}); });
    platform::xpc::FrameDecoder frames;
    pump(pair.client.get(), pair.server.get(), [&](std::string_view bytes) {
        frames.feed(bytes);
        while (std::optional<platform::xpc::Frame> frame = frames.next()) {
            // The connection's opening is no request.
            if (frame->kind != platform::xpc::FrameKind::handshake) {
                record(std::to_string(number) + " " + routeOf(frame->body));
            }
        }
    });
    back.join();
}

void WireRelay::record(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

std::vector<WireRelay::Entry> WireRelay::waitForRequests(std::size_t count,
                                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // A timeout is no error: the caller gets what is there, perhaps fewer than count, perhaps
    // more.
    changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    return requests_;
}

}  // namespace tarn::test
