#pragma once

#include <sys/types.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/FileDescriptor.hpp"
#include "Platform/StrangerGate.hpp"
#include "Platform/dispatch/Queue.hpp"
#include "Platform/xpc/Connection.hpp"
#include "Platform/xpc/Link.hpp"

namespace platform::xpc {

// The listening end of a Mach service. New peer connections reach the connection handler on the
// listener's serial queue, suspended: the handler sets their event handler and resumes them. Clients that
// connect before resume wait until then.
//
// A client is let in only once it has been checked and has opened its connection (Handshake.hpp). Until
// then it counts against its account's share of unchecked connections (StrangerGate), and a client over
// that share is closed at once. The peer check runs before anything is read from the client; a refused
// client is closed at once and reported to the refusal handler, rate-limited across connections. A client
// that has not answered the token within the unchecked time-out is closed. The code the check found the
// client running stays with its connection (Connection::peerCode), for the check of each message.
//
// The socket is the one handed over for the service by the launchd stand-in when there is one (see
// ActivationSockets.hpp), and otherwise one bound in the rendezvous folder (see Rendezvous.hpp).
class Listener : public std::enable_shared_from_this<Listener> {
    struct ConstructionKey {};

  public:
    using ConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;
    // Looks at the process that connected before anything of the client is read, on a thread of the
    // connection's own: the code it runs, checked, or null when it may not be served.
    using PeerCheck = std::function<std::shared_ptr<const sec::Code>(const PeerProcess&)>;
    using RefusalHandler = std::function<void(const PeerProcess&)>;

    // Without a queue, the listener gets a serial queue of its own. Throws ChannelError when the socket
    // cannot be had: a name that is not plain, an unsafe rendezvous folder, a service someone else serves.
    static std::shared_ptr<Listener> create(const std::string& serviceName,
                                            std::shared_ptr<dispatch::Queue> queue = nullptr,
                                            StrangerLimits limits = {});

    Listener(ConstructionKey, std::string serviceName, std::shared_ptr<dispatch::Queue> queue,
             FileDescriptor socket, std::string boundPath, StrangerLimits limits);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::string& serviceName() const { return serviceName_; }
    void setConnectionHandler(ConnectionHandler handler);
    // Set before resume; without one, every client that opens its connection is let in.
    void setPeerCheck(PeerCheck check);
    // Hears of each client the peer check refused, unless too many were refused of late.
    void setRefusalHandler(RefusalHandler handler);
    // The service's limits, shared with whoever reports refused peers for it.
    StrangerGate& strangers() { return *strangers_; }
    // Receives connection invalid, once, when the listener is cancelled.
    void setEventHandler(Connection::EventHandler handler);
    // Starts accepting clients.
    void resume();
    // Stops accepting and removes a socket file of its own; connections already made go on.
    void cancel();

  private:
    void acceptClients();
    struct Opening;
    // Checks and opens one client's connection, then hands it to the connection handler of the listener,
    // if it is still there: an opening never keeps its listener.
    static void open(const std::weak_ptr<Listener>& listener, Opening opening);
    void handOver(std::shared_ptr<Connection> connection);
    void removeSocketFile();

    const std::string serviceName_;
    const std::shared_ptr<dispatch::Queue> queue_;
    const FileDescriptor socket_;
    // Empty for a socket that was handed over: its file belongs to whoever bound it.
    const std::string boundPath_;
    ino_t boundInode_ = 0;
    dev_t boundDevice_ = 0;

    std::mutex mutex_;
    const std::shared_ptr<StrangerGate> strangers_;
    bool resumed_ = false;
    bool cancelled_ = false;
    ConnectionHandler connectionHandler_;
    PeerCheck peerCheck_;
    RefusalHandler refusalHandler_;
    Connection::EventHandler eventHandler_;
};

}  // namespace platform::xpc
