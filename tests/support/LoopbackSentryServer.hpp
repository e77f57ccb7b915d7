#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.hpp"

namespace tarn::test {

// A Sentry server's store endpoint on loopback over TLS (its certificate is trusted by the URL session
// through TestCertificateAuthority::trustedBySessions). It checks what the server's ingestion checks,
// no more: the path "/api/PROJECT/store/" with a numeric project (else 404), the method POST (else
// 405), an "X-Sentry-Auth" header that begins with "Sentry " and carries a sentry_key of 32 characters
// and an integer sentry_version not above 7 (else 401), and a body that is one JSON object (else 400).
// An accepted event is answered with 200 and {"id":"<32 lowercase hex digits>"}, unless the server was
// told to answer otherwise. Every request is recorded.
class LoopbackSentryServer {
  public:
    static constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";

    struct Request {
        std::string method;
        std::string path;
        std::string auth;
        std::string contentType;
        std::string body;
        int status = 0;
    };

    LoopbackSentryServer();
    ~LoopbackSentryServer();

    // "https://KEY@127.0.0.1:PORT/PROJECT".
    std::string dsn(const std::string& project = "42", const std::string& key = kPublicKey) const;
    int port() const { return server_.port(); }

    // How accepted events are answered from now on: with another status, or with the reply's header
    // and then a dropped connection before the body; either after a delay, which release() cuts short.
    void answerWithStatus(int status);
    void closeConnections();
    void answerAfter(std::chrono::milliseconds delay);
    // Ends the delays of waiting answers and of all later ones.
    void release();

    std::vector<Request> requests() const;
    // Waits until at least the given number of requests have arrived, at most for the limit.
    std::vector<Request> waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    enum class Answer { stored, status, close };

    void handle(const httplib::Request& request, httplib::Response& response);
    // The status of a request that ingestion refuses, or 0.
    static int refusal(const httplib::Request& request);
    void answer(httplib::Response& response, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
    Answer answer_ = Answer::stored;
    int status_ = 200;
    std::chrono::milliseconds delay_{0};
    bool released_ = false;
    // Last, so that it stops (and waits for its handlers) before the state above goes.
    LoopbackHttpServer server_;
};

}  // namespace tarn::test
