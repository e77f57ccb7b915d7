#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Platform/Error.hpp"
#include "Platform/net/SessionConfiguration.hpp"
#include "Platform/net/URLRequest.hpp"
#include "Platform/net/URLResponse.hpp"

namespace platform::net {

// Trust for TLS: every session verifies the server's certificate chain and host name against the
// system's root certificates. Where the platform would have a root added to its trust settings, the
// stand-in reads this environment variable when each transfer starts: it names a PEM file whose
// certificates are trusted in addition to the system's roots (never instead of them, and verification
// is never turned off). A file that cannot be read fails every TLS connection with the secure-connection
// error.
inline constexpr const char* kExtraTrustFileVariable = "TARN_EXTRA_CA_FILE";

// An observer of one transfer.
class TaskDelegate {
public:
    virtual ~TaskDelegate() = default;
    // Called once the reply's header has arrived, before the reply is handed to the caller.
    virtual void didReceiveResponse(const URLResponse&) {}
};

// Receives a streamed reply: its response once the header has arrived, then the body in order, in
// blocks. An exception thrown by either call ends the transfer and leaves the session's stream call.
class ResponseConsumer {
public:
    virtual ~ResponseConsumer() = default;
    virtual void didReceiveResponse(const URLResponse& response) = 0;
    virtual void didReceiveData(std::string_view bytes) = 0;
};

// The completion of a data task: a body and a response, or the URL-loading error.
using DataTaskCompletion = std::function<void(
    std::optional<std::string> body, std::optional<URLResponse> response, std::optional<NSError> error)>;

class URLSession;

// A data request that runs on a thread of its own once resumed and then calls its completion there,
// exactly once.
class DataTask {
public:
    DataTask(std::shared_ptr<URLSession> session, URLRequest request, DataTaskCompletion completion);
    // Waits for a running transfer to end.
    virtual ~DataTask();
    DataTask(const DataTask&) = delete;
    DataTask& operator=(const DataTask&) = delete;

    virtual void resume();

protected:
    std::shared_ptr<URLSession> session_;
    URLRequest request_;
    DataTaskCompletion completion_;

private:
    std::thread worker_;
};

// A URL session: every transfer is one curl easy handle configured from the session's configuration
// and the request. Errors are those of the URL-loading domain (see URLError.hpp).
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // The process-wide session: the default configuration, no proxy.
    static std::shared_ptr<URLSession> shared();
    static std::shared_ptr<URLSession> make(SessionConfiguration configuration);
    virtual ~URLSession() = default;

    const SessionConfiguration& configuration() const { return configuration_; }

    // The whole body and the response; throws the URL-loading error.
    virtual std::pair<std::string, URLResponse> data(const URLRequest& request);
    virtual std::shared_ptr<DataTask> dataTask(URLRequest request, DataTaskCompletion completion);
    // Streams the reply into the consumer on the calling thread; returns when the body has ended.
    // Throws the URL-loading error, or rethrows what the consumer threw.
    virtual void stream(const URLRequest& request, ResponseConsumer& consumer,
                        TaskDelegate* delegate = nullptr);

protected:
    explicit URLSession(SessionConfiguration configuration) : configuration_(std::move(configuration)) {}

private:
    SessionConfiguration configuration_;
};

}  // namespace platform::net
