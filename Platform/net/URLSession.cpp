/*
 * Runs URL requests through transfers, in three ways that share one session configuration. The
 * blocking call gathers the whole reply in memory, the streaming call passes it to the caller's
 * consumer, and a data task makes the blocking call on its own thread and reports through a
 * completion.
 */
#include "Platform/net/URLSession.hpp"

#include "Platform/net/Transfer.hpp"
#include "Platform/net/URLError.hpp"

namespace platform::net {
namespace {

// Collects a whole reply for the data operation.
class CollectingConsumer : public ResponseConsumer {
public:
    void didReceiveResponse(const URLResponse& response) override { response_ = response; }
    void didReceiveData(std::string_view bytes) override { body_.append(bytes); }

    // Moves the body out, so it can be called only on an expiring collector. If no response was
    // recorded, the reply is a blank one for the request's URL, with status 0.
    std::pair<std::string, URLResponse> result(const Url& requestUrl) && {
        return {std::move(body_), response_.value_or(URLResponse(requestUrl))};
    }

private:
    std::string body_;
    std::optional<URLResponse> response_;
};

}  // namespace

std::shared_ptr<URLSession> URLSession::shared() {
    static const std::shared_ptr<URLSession> session = make(SessionConfiguration::defaultConfiguration());
    return session;
}

std::shared_ptr<URLSession> URLSession::make(SessionConfiguration configuration) {
    // The constructor is protected, which rules out make_shared; shared ownership is needed
    // because dataTask calls shared_from_this.
    return std::shared_ptr<URLSession>(new URLSession(std::move(configuration)));
}

std::pair<std::string, URLResponse> URLSession::data(const URLRequest& request) {
    CollectingConsumer consumer;
    Transfer(configuration_, request, consumer, nullptr).run();
    return std::move(consumer).result(request.url);
}

std::shared_ptr<DataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    return std::make_shared<DataTask>(shared_from_this(), std::move(request), std::move(completion));
}

void URLSession::stream(const URLRequest& request, ResponseConsumer& consumer, TaskDelegate* delegate) {
    Transfer(configuration_, request, consumer, delegate).run();
}

DataTask::DataTask(std::shared_ptr<URLSession> session, URLRequest request, DataTaskCompletion completion)
    : session_(std::move(session)), request_(std::move(request)), completion_(std::move(completion)) {}

DataTask::~DataTask() {
    if (!worker_.joinable()) {
        return;
    }
    // The completion may drop the last reference to its own task.
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void DataTask::resume() {
    // A finished thread stays joinable until joined, so a second resume does nothing even after
    // completion.
    if (worker_.joinable()) {
        return;
    }
    worker_ = std::thread([this] {
        // Held here, not in the task: the completion may destroy the task while it runs.
        DataTaskCompletion completion = std::move(completion_);
        std::optional<std::string> body;
        std::optional<URLResponse> response;
        std::optional<NSError> error;
        try {
            auto [data, reply] = session_->data(request_);
            body = std::move(data);
            response = std::move(reply);
        } catch (const NSError& failure) {
            error = failure;
        } catch (...) {
            error = urlError(URLErrorCode::unknown, request_.url);
        }
        // The task may be gone once this returns, so nothing after it may use a member.
        completion(std::move(body), std::move(response), std::move(error));
    });
}

}  // namespace platform::net
