#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tarn::test {

// A TCP listener on 127.0.0.1 at a free port for replies that an HTTP server library will not send
// (garbage, a body that breaks off, silence). Each accepted connection is handed to the handler on the
// server's thread, one after the other; the handler owns the descriptor and closes it by returning.
class RawSocketServer {
public:
    using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;
    explicit RawSocketServer(Handler handler);
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    int connectionsAccepted() const { return accepted_.load(); }

    // Reads a request's header block (up to the blank line), waiting at most two seconds.
    static std::string readRequestHead(int fd);
    // False once the peer has gone.
    static bool sendAll(int fd, const std::string& bytes);
    // Keeps the connection open without sending anything until the server stops.
    static void staySilent(int fd, const std::atomic<bool>& stopping);

private:
    Handler handler_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace tarn::test
