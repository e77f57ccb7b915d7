#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/FileDescriptor.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace platform::xpc {

// One connected socket of a connection, with the peer pinned when it was made. Frames go out in the order
// they were pushed, written by whichever sender finds the link idle: senders never wait for one another,
// and the reader never waits for a writer. The socket closes when the last holder lets go.
class Link {
  public:
    Link(FileDescriptor socket, PeerProcess peer) : socket_(std::move(socket)), peer_(std::move(peer)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const PeerProcess& peer() const { return peer_; }

    // Queues a whole frame; nothing is written yet.
    void push(std::string frame);
    // Writes the queued frames unless another thread already is. Blocks while the peer's buffer is full.
    void drain();
    // Ends the stream both ways: the reader wakes, and frames still queued are dropped.
    void shutdown();
    // Reads until the stream ends or breaks or a frame is malformed, handing every frame to onFrame, and
    // then shuts the link down.
    void readFrames(const std::function<void(Frame&&)>& onFrame);

  private:
    bool writeAll(const std::string& bytes);

    FileDescriptor socket_;
    PeerProcess peer_;
    std::mutex mutex_;
    std::deque<std::string> outgoing_;
    bool writing_ = false;
    bool shut_ = false;
};

}  // namespace platform::xpc
