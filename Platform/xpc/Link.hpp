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
//
// The peer is the process that writes what the link receives, as the kernel names the writer of each
// read. Until the first bytes arrive it is the process pinned when the socket was connected, which for a
// client is whoever listened: the launchd stand-in, when it handed the listening socket to the job it
// started. The first bytes from another process make that process the peer; after them, bytes from any
// process but the peer end the link. (Kernels that cannot name a writer with a descriptor keep the pin.)
class Link {
  public:
    Link(FileDescriptor socket, PeerProcess peer);
    Link(const Link&) = delete;
    // Makes the sockets that a listening socket accepts name the writer of everything they receive from
    // the first byte on: bytes that a client sends between the accept and the link's own request for it
    // would come without the writer's descriptor, and end the link.
    static void nameWritersOfAccepted(int listeningSocket);
    Link& operator=(const Link&) = delete;

    PeerProcess peer() const;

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
    struct Writer;
    bool writeAll(const std::string& bytes);
    // Reads into the buffer and names the writer of what was read; what -1 and 0 mean is read(2)'s.
    ssize_t receive(char* buffer, std::size_t size, Writer& writer);
    // Whether bytes of this writer may be taken; the first writer other than the pin becomes the peer.
    bool acceptWriter(Writer writer);

    FileDescriptor socket_;
    const bool namesWriters_;
    mutable std::mutex mutex_;
    PeerProcess peer_;
    bool peerHasWritten_ = false;
    std::deque<std::string> outgoing_;
    bool writing_ = false;
    bool shut_ = false;
};

}  // namespace platform::xpc
