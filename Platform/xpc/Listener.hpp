#pragma once

#include <sys/types.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/FileDescriptor.hpp"
#include "Platform/dispatch/Queue.hpp"
#include "Platform/xpc/Connection.hpp"

namespace platform::xpc {

// The listening end of a Mach service. New peer connections reach the connection handler on the
// listener's serial queue, suspended: the handler sets their event handler and resumes them. Clients that
// connect before resume wait until then.
//
// The socket is the one handed over for the service by the launchd stand-in when there is one (see
// ActivationSockets.hpp), and otherwise one bound in the rendezvous folder (see Rendezvous.hpp).
class Listener : public std::enable_shared_from_this<Listener> {
    struct ConstructionKey {};

  public:
    using ConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

    // Without a queue, the listener gets a serial queue of its own. Throws ChannelError when the socket
    // cannot be had: a name that is not plain, an unsafe rendezvous folder, a service someone else serves.
    static std::shared_ptr<Listener> create(const std::string& serviceName,
                                            std::shared_ptr<dispatch::Queue> queue = nullptr);

    Listener(ConstructionKey, std::string serviceName, std::shared_ptr<dispatch::Queue> queue,
             FileDescriptor socket, std::string boundPath);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::string& serviceName() const { return serviceName_; }
    void setConnectionHandler(ConnectionHandler handler);
    // Receives connection invalid, once, when the listener is cancelled.
    void setEventHandler(Connection::EventHandler handler);
    // Starts accepting clients.
    void resume();
    // Stops accepting and removes a socket file of its own; connections already made go on.
    void cancel();

  private:
    void acceptClients();
    void removeSocketFile();

    const std::string serviceName_;
    const std::shared_ptr<dispatch::Queue> queue_;
    const FileDescriptor socket_;
    // Empty for a socket that was handed over: its file belongs to whoever bound it.
    const std::string boundPath_;
    ino_t boundInode_ = 0;
    dev_t boundDevice_ = 0;

    std::mutex mutex_;
    bool resumed_ = false;
    bool cancelled_ = false;
    ConnectionHandler connectionHandler_;
    Connection::EventHandler eventHandler_;
};

}  // namespace platform::xpc
