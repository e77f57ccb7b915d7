/*
 * Plays the store endpoint over TLS for a client under test. A request goes through handle(),
 * which looks for a reason to refuse it, records it, wakes waiting tests and then sends the
 * refusal or leaves the reply to answer(). Server threads and the test's thread share the records
 * and the answer settings under one mutex, with one condition variable for both new requests and
 * the early end of delays. The destructor has to release delayed answers before the HTTP server is
 * stopped.
 */
#include "tests/support/LoopbackSentryServer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "Platform/Uuid.hpp"
#include "tests/support/TestCertificateAuthority.hpp"

namespace tarn::test {
namespace {

constexpr int kMaxProtocolVersion = 7;
constexpr std::size_t kKeyLength = 32;

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    auto last = text.find_last_not_of(' ');
    // "  a=b " has its first other character at 2 and its last at 4, which gives "a=b"; a text of
    // spaces alone gives "".
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The "key=value" fields after the "Sentry " prefix, or nothing without the prefix.
std::optional<std::map<std::string, std::string>> authFields(const std::string& header) {
    const std::string prefix = "Sentry ";
    if (header.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::size_t start = prefix.size();
    while (start <= header.size()) {
        // The last field has no comma after it: find returns npos, min turns that into the
        // header's size, and the next start lies past the end and stops the loop.
        std::size_t end = std::min(header.find(',', start), header.size());
        std::string field = trimmed(header.substr(start, end - start));
        std::size_t equals = field.find('=');
        if (equals != std::string::npos) {
            // The split is at the first '=', so a value may contain more of them; of two fields
            // with the same name the later one wins.
            fields[field.substr(0, equals)] = field.substr(equals + 1);
        }
        start = end + 1;
    }
    return fields;
}

bool authAccepted(const std::string& header) {
    auto fields = authFields(header);
    if (!fields) {
        return false;
    }
    auto key = fields->find("sentry_key");
    auto version = fields->find("sentry_version");
    if (key == fields->end() || key->second.size() != kKeyLength || version == fields->end()) {
        return false;
    }
    const std::string& text = version->second;
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "7" passes, "8" is too high, "7x" stops before the end, and
    // an empty text is a parse error.
    return error == std::errc() && end == text.data() + text.size() && number <= kMaxProtocolVersion;
}

std::string eventId() {
    std::string id = platform::uuid::newUuidString();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    // Taking the character as unsigned matters because tolower is undefined for negative values
    // other than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

}  // namespace

// The set-up function runs while server_ is being constructed. That member is declared last, so
// the mutex and the records it leads to already exist when the first request comes in.
LoopbackSentryServer::LoopbackSentryServer()
    : server_(TestCertificateAuthority::trustedBySessions().serverCertificate(),
              TestCertificateAuthority::trustedBySessions().serverKey(), [this](httplib::Server& server) {
                  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
                      handle(request, response);
                  };
                  // The pattern matches all paths, so a request to a wrong one still reaches
                  // handle() and is recorded instead of getting the library's own 404.
                  server.Get(".*", handler);
                  server.Post(".*", handler);
                  server.Put(".*", handler);
                  server.Delete(".*", handler);
              }) {}

LoopbackSentryServer::~LoopbackSentryServer() {
    // The server waits for its handlers when it is destroyed; one still in a long delay would hold
    // up the end of the test.
    release();
}

void LoopbackSentryServer::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

std::string LoopbackSentryServer::dsn(const std::string& project, const std::string& key) const {
    return "https://" + key + "@127.0.0.1:" + std::to_string(port()) + "/" + project;
}

void LoopbackSentryServer::answerWithStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the place of an earlier closeConnections(), since both set the same field; a delay
    // stays in force.
    answer_ = Answer::status;
    status_ = status;
}

void LoopbackSentryServer::answerAfter(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
}

void LoopbackSentryServer::closeConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = Answer::close;
}

std::vector<LoopbackSentryServer::Request> LoopbackSentryServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<LoopbackSentryServer::Request> LoopbackSentryServer::waitForRequests(
    std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if enough requests are already there. After a timeout the list is shorter
    // than asked for, so the caller has to check its size.
    changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
}

// The first check that fails decides: a GET to an unknown path gets 404, not 405.
int LoopbackSentryServer::refusal(const httplib::Request& request) {
    static const std::regex storePath(R"(/api/[0-9]+/store/)");
    if (!std::regex_match(request.path, storePath)) {
        return 404;
    }
    if (request.method != "POST") {
        return 405;
    }
    if (!authAccepted(request.get_header_value("X-Sentry-Auth"))) {
        return 401;
    }
    // With exceptions turned off a malformed body gives a discarded value, which is no object, so
    // it ends in 400 just like a JSON array.
    auto event = nlohmann::json::parse(request.body, nullptr, false);
    return event.is_object() ? 0 : 400;
}

void LoopbackSentryServer::handle(const httplib::Request& request, httplib::Response& response) {
    int refused = refusal(request);
    std::unique_lock<std::mutex> lock(mutex_);
    // Recorded on arrival, so that a client that gives up on a slow answer still finds it here.
    std::size_t index = requests_.size();
    requests_.push_back({request.method, request.path, request.get_header_value("X-Sentry-Auth"),
                         request.get_header_value("Content-Type"), request.body, 0});
    changed_.notify_all();
    if (refused != 0) {
        response.status = refused;
    } else {
        answer(response, lock);
    }
    // Found by index, because the lock is given up during a delay and other requests may then grow
    // the vector and move its elements. Until this line the recorded status is 0.
    requests_[index].status = response.status;
}

void LoopbackSentryServer::answer(httplib::Response& response, std::unique_lock<std::mutex>& lock) {
    // The lock is free during the wait, so other requests and the setters can proceed. The answer
    // is chosen afterwards, so a change made during the delay still applies to this request.
    changed_.wait_for(lock, delay_, [&] { return released_; });
    switch (answer_) {
        case Answer::status:
            response.status = status_;
            return;
        case Answer::close:
            response.status = 200;
            // The reply promises 64 bytes, but the provider fails at once, so the header goes out
            // and the connection drops before the body.
            response.set_content_provider(64, "application/json",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        case Answer::stored:
            response.status = 200;
            response.set_content(nlohmann::json{{"id", eventId()}}.dump(), "application/json");
            return;
    }
}

}  // namespace tarn::test
