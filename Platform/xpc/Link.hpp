#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace platform::xpc {

// One connected socket of a connection, with the peer pinned when it was made. Frames go out in the order
// they were pushed, written by whichever sender finds the link idle: senders never wait for one another,
// and the reader never waits for a writer. The socket closes when the last holder lets go.
//
// The peer is the process that writes what the link receives, as the kernel names the writer of each
// read. On a server's link it is the process that connected, and bytes from any other process (a child
// that inherited the socket, say) end the link. On a client's link it is, until the first bytes arrive,
// whoever listened: the launchd stand-in, when it handed the listening socket to the job it started. The
// first bytes from another process make that process the peer; after them, bytes from any process but the
// peer end the link. (Kernels that cannot name a writer with a descriptor keep the pin.)
//
// Every link opens with the handshake of Handshake.hpp: a client's link writes nothing until the server's
// token has come and answers it first; a server's link is opened with awaitOpening before anything else
// is read. Handshake frames never reach onFrame, and one after the opening ends the link.
//
// Frames come in through one reader at a time. That is the link's reading thread (readFrames), except
// while a lendable link lends its reading to a thread that waits for a reply: that thread then reads the
// frames itself, which saves the reading thread waking only to hand the reply over.
class Link {
  public:
    enum class Side { client, server };
    using Clock = std::chrono::steady_clock;

    // Throws ChannelError (socketFailure) when a lendable link cannot watch its socket.
    Link(FileDescriptor socket, PeerProcess peer, Side side, bool lendable = false);
    Link(const Link&) = delete;
    // Makes the sockets that a listening socket accepts name the writer of everything they receive from
    // the first byte on: bytes that a client sends between the accept and the link's own request for it
    // would come without the writer's descriptor, and end the link.
    static void nameWritersOfAccepted(int listeningSocket);
    Link& operator=(const Link&) = delete;

    PeerProcess peer() const;

    // A server's link: sends the token and waits until the deadline for the client's answer, reading no
    // frame whose body is longer than largestBody. False, with the link shut down, for anything else
    // first: other bytes, bytes of another process, the end of the stream or the deadline.
    bool awaitOpening(const std::string& token, Clock::time_point deadline, std::size_t largestBody);

    // Queues a whole frame; nothing is written yet.
    void push(std::string frame);
    // Writes the queued frames unless another thread already is. Blocks while the peer's buffer is full.
    void drain();
    // Ends the stream both ways: the reader wakes, and frames still queued are dropped.
    void shutdown();
    // Reads until the stream ends or breaks or a frame is malformed, handing every frame to onFrame, and
    // then shuts the link down. On a lendable link it waits without reading while the reading is lent.
    void readFrames(const std::function<void(Frame&&)>& onFrame);

    // A lendable link whose reading thread is not reading right now lends the reading to the calling
    // thread, without waking the reading thread. False, with nothing lent, otherwise.
    bool borrowReading();
    // Waits until the reading thread is idle and borrows the reading then; false once the link has ended.
    bool awaitBorrowedReading();
    // For the thread that borrowed the reading: reads, handing every frame to onFrame, until done()
    // holds after a read or the stream ends (then the link shuts down), and gives the reading back.
    // False when the stream has ended.
    bool readWhileBorrowed(const std::function<void(Frame&&)>& onFrame, const std::function<bool()>& done);

  private:
    struct Writer;
    bool writeAll(const std::string& bytes);
    // Reads into the buffer and names the writer of what was read; what -1 and 0 mean is recv(2)'s.
    ssize_t receive(char* buffer, std::size_t size, Writer& writer, int flags);
    // Whether bytes of this writer may be taken; the first writer other than the pin becomes the peer.
    bool acceptWriter(Writer writer);
    void peerHasWrittenLocked();
    bool readAnswer(const std::string& token, Clock::time_point deadline, std::size_t largestBody);
    // Hands a frame to onFrame, or takes the server's token on a client's link that has not opened yet;
    // false when the frame has no place here.
    bool takeFrame(Frame&& frame, const std::function<void(Frame&&)>& onFrame);
    // One read, waiting for the peer unless told not to: false once the stream has ended or broken, or
    // bytes came from a process that is not the peer. Throws ChannelError for a malformed frame.
    bool readOnce(int flags, const std::function<void(Frame&&)>& onFrame);
    // Lendable links: waits until there is something to read and the reading is not lent; false once a
    // borrower has seen the stream end.
    bool awaitReadingTurn();
    void watchSocketLocked();
    void lendLocked();
    void wakeReadingThreadLocked();

    FileDescriptor socket_;
    const Side side_;
    const bool namesWriters_;
    std::atomic<bool> opened_ = false;
    mutable std::mutex mutex_;
    PeerProcess peer_;
    bool peerHasWritten_ = false;
    std::deque<std::string> outgoing_;
    bool writing_ = false;
    bool shut_ = false;

    // Used only by whoever reads at the time.
    FrameDecoder decoder_;
    std::vector<char> readBuffer_;
    // Lendable links: the socket, watched for input only while no borrower reads, and an event that wakes
    // the reading thread.
    const bool lendable_;
    FileDescriptor watch_;
    FileDescriptor wake_;
    bool watching_ = true;
    bool waitingForGood_ = false;
    Clock::time_point lastGivenBack_;
    std::mutex readMutex_;
    bool reading_ = false;
    bool lent_ = false;
    bool ended_ = false;
    std::size_t waitingBorrowers_ = 0;
    std::condition_variable readingFree_;
};

}  // namespace platform::xpc
