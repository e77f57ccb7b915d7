#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "Platform/net/SessionConfiguration.hpp"
#include "Platform/net/URLRequest.hpp"
#include "Platform/net/URLResponse.hpp"
#include "Platform/net/URLSession.hpp"

namespace platform::net {

// One transfer on one curl easy handle, run on the calling thread. It hands the consumer the final
// reply's response once that reply's header block has ended (interim 1xx replies and redirects that
// curl follows are skipped), then the body as curl delivers it.
class Transfer {
  public:
    Transfer(const SessionConfiguration& configuration, const URLRequest& request, ResponseConsumer& consumer,
             TaskDelegate* delegate);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Throws the URL-loading error, or what the consumer threw.
    void run();

  private:
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                          std::int64_t ulNow);

    bool headerLine(std::string_view line);
    void headerBlockEnded();
    void addHeaderField(std::string_view line);
    void deliverResponse();
    void rethrowConsumerError() const;
    void touch() { lastActivity_ = std::chrono::steady_clock::now(); }
    // Runs a consumer call; false (and the exception kept) when it threw.
    template <class Call>
    bool guarded(Call&& call);

    const SessionConfiguration& configuration_;
    const URLRequest& request_;
    ResponseConsumer& consumer_;
    TaskDelegate* delegate_;
    void* handle_ = nullptr;

    URLResponse pending_;
    bool delivered_ = false;
    bool followsPendingRedirect_ = false;
    std::string lastFieldName_;
    std::exception_ptr consumerError_;

    std::chrono::milliseconds idleLimit_;
    std::chrono::steady_clock::time_point lastActivity_;
    std::int64_t lastTransferred_ = 0;
    bool idleTimedOut_ = false;
};

}  // namespace platform::net
