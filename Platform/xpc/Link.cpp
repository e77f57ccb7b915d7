#include "Platform/xpc/Link.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "Platform/xpc/ChannelError.hpp"

namespace platform::xpc {

void Link::push(std::string frame) {
    std::lock_guard lock(mutex_);
    if (!shut_) {
        outgoing_.push_back(std::move(frame));
    }
}

void Link::drain() {
    {
        std::lock_guard lock(mutex_);
        if (writing_) {
            return;
        }
        writing_ = true;
    }
    for (;;) {
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            if (outgoing_.empty() || shut_) {
                writing_ = false;
                return;
            }
            frame = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        if (!writeAll(frame)) {
            // The reader sees the end of the stream and reports what became of the connection.
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            shutdown();
            return;
        }
    }
}

void Link::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
        outgoing_.clear();
    }
    ::shutdown(socket_.get(), SHUT_RDWR);
}

bool Link::writeAll(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::send(socket_.get(), data, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void Link::readFrames(const std::function<void(Frame&&)>& onFrame) {
    FrameDecoder decoder;
    char buffer[64 * 1024];
    try {
        for (;;) {
            ssize_t n = ::read(socket_.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            while (std::optional<Frame> frame = decoder.next()) {
                onFrame(std::move(*frame));
            }
        }
    } catch (const ChannelError&) {
        // A malformed frame: the stream can no longer be trusted, so the link ends here.
    }
    shutdown();
}

}  // namespace platform::xpc
