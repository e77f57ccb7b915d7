/*
 * Runs URLSession against servers on the loopback interface and checks replies, errors, time
 * limits, streaming, proxies and tasks. LoopbackHttpServer gives well-formed HTTP, while
 * ScriptedServer and RawSocketServer send exact bytes or none, for broken, slow or silent peers.
 * Most tests build a request with requestFor(), load it through the shared session or one from
 * sessionWith(), and catch failures with urlFailure(). Server handlers run beside the test thread,
 * so the heads that ScriptedServer records are guarded by a mutex and read through seen().
 */
#include "Platform/net/URLSession.hpp"

#include "Platform/net/URLError.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/LoopbackPorts.hpp"
#include "tests/support/RawSocketServer.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::net;
using platform::NSError;
using platform::Url;
using tarn::test::LoopbackHttpServer;
using tarn::test::RawSocketServer;
using Clock = std::chrono::steady_clock;

namespace {

URLRequest requestFor(const std::string& text) {
    // Text without a scheme, such as "example.com/path", must get through here as well, since its
    // error is expected from the load.
    return URLRequest(Url::parse(text).value());
}

// The URL-loading error that the operation must fail with.
template <class Operation>
NSError urlFailure(Operation&& operation) {
    return tarn::test::thrownBy<NSError>(operation).value_or(NSError("none", 0));
}

// Answers every connection with fixed bytes after reading the request head, remembering each head.
struct ScriptedServer {
    explicit ScriptedServer(std::string reply)
        : server([this, reply](int fd, const std::atomic<bool>&) {
              std::string head = RawSocketServer::readRequestHead(fd);
              {
                  // The lock covers only the recording and is released before the reply is sent,
                  // so a slow client does not hold up seen().
                  std::lock_guard<std::mutex> lock(mutex);
                  heads.push_back(head);
              }
              // An empty reply sends nothing, so the client sees the connection end without a
              // status line.
              RawSocketServer::sendAll(fd, reply);
          }) {}
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy made under the lock, so the caller can look through it while further
        // connections arrive.
        return heads;
    }
    std::mutex mutex;
    std::vector<std::string> heads;
    // Declared last because its handler uses the mutex and the heads: they exist before it starts
    // and outlive it at destruction.
    RawSocketServer server;
};

std::string firstLine(const std::string& head) {
    // Without a line break find() gives npos, and the whole head is returned.
    return head.substr(0, head.find("\r\n"));
}

// Sends the reply's head at once and then one byte after each gap, so 10 bytes with a gap of 300
// ms take about 3 seconds.
void trickle(int fd, int bytes, std::chrono::milliseconds gap) {
    RawSocketServer::readRequestHead(fd);
    RawSocketServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n");
    for (int i = 0; i < bytes; ++i) {
        std::this_thread::sleep_for(gap);
        RawSocketServer::sendAll(fd, "x");
    }
}

// By default there is no proxy dictionary, 60 seconds for a request and seven days (604800
// seconds) for the whole transfer, so a test shortens just the limit it is about.
std::shared_ptr<URLSession> sessionWith(std::optional<ProxyDictionary> proxies, double request = 60,
                                        double resource = 7 * 24 * 3600.0) {
    SessionConfiguration configuration = SessionConfiguration::defaultConfiguration();
    configuration.connectionProxyDictionary = std::move(proxies);
    configuration.timeoutIntervalForRequest = request;
    configuration.timeoutIntervalForResource = resource;
    return URLSession::make(configuration);
}

}  // namespace

TEST(URLSessionTest, DataGivesBodyAndResponseWithFieldsAsReceived) {
    LoopbackHttpServer server([](httplib::Server& s) {
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("x-amz-meta-checksum", "abc123");
            res.set_header("X-Mixed-Case", "kept");
            res.set_header("X-Twice", "first");
            res.set_header("X-Twice", "second");
            res.set_content("hello", "text/plain");
        });
    });
    auto [body, response] = URLSession::shared()->data(requestFor(server.url("/hello")));
    EXPECT_EQ(body, "hello");
    EXPECT_TRUE(response.isHTTP);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.url.absoluteString(), server.url("/hello"));
    EXPECT_EQ(response.expectedContentLength, 5);
    EXPECT_EQ(response.headerFields.at("x-amz-meta-checksum"), "abc123");
    EXPECT_EQ(response.headerFields.at("X-Mixed-Case"), "kept");
    // Lookup in the fields is case-sensitive and names keep the spelling they were sent with.
    EXPECT_EQ(response.headerFields.count("x-mixed-case"), 0u);
    // A repeated field becomes one entry, its values joined by a comma and a space in the order
    // received.
    EXPECT_EQ(response.headerFields.at("X-Twice"), "first, second");
}

TEST(URLSessionTest, FoldedFieldsJoinTheirLineAndInterimRepliesAreSkipped) {
    // The interim reply and the final one arrive in a single send, so the session has to find the
    // boundary between them itself.
    ScriptedServer server(
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 200 OK\r\nX-Folded: first\r\n  second\r\nContent-Length: 2\r\n\r\nok");
    auto [body, response] = URLSession::shared()->data(requestFor(server.server.url()));
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(response.statusCode, 200);
    // The line break and the two spaces that begin the next line shrink to a single space.
    EXPECT_EQ(response.headerFields.at("X-Folded"), "first second");
    EXPECT_EQ(response.headerFields.count("X-Interim"), 0u);
}

TEST(URLSessionTest, RequestCarriesMethodHeadersAndBodyAndAnyStatusIsAReply) {
    LoopbackHttpServer server([](httplib::Server& s) {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            // An error status on purpose: it must come back as a response and not be thrown.
            res.status = 404;
            // Puts what the server saw into the body, so a GET without a body gives "GET|secret|"
            // with nothing after the last bar.
            res.set_content(req.method + "|" + req.get_header_value("X-Auth") + "|" + req.body, "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
    });
    struct Case {
        std::string method, body, expected;
    } cases[] = {{"GET", "", "GET|secret|"}, {"POST", "{\"a\":1}", "POST|secret|{\"a\":1}"}};
    for (const auto& c : cases) {
        URLRequest request = requestFor(server.url("/echo"));
        request.httpMethod = c.method;
        request.httpBody = c.body;
        request.headerFields["X-Auth"] = "secret";
        auto [body, response] = URLSession::shared()->data(request);
        EXPECT_EQ(body, c.expected);
        EXPECT_EQ(response.statusCode, 404);
    }
}

TEST(URLSessionTest, RedirectsAreFollowedUpToTheLimit) {
    LoopbackHttpServer server([](httplib::Server& s) {
        s.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
        s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("moved", "text/plain");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    });
    auto [body, response] = URLSession::shared()->data(requestFor(server.url("/old")));
    EXPECT_EQ(body, "moved");
    EXPECT_EQ(response.statusCode, 200);
    // The response carries the address that finally answered, not the one asked for.
    EXPECT_EQ(response.url.absoluteString(), server.url("/new"));

    // This path redirects to itself, so only the session's own limit ends the load.
    NSError error = urlFailure([&] { URLSession::shared()->data(requestFor(server.url("/loop"))); });
    EXPECT_EQ(error.code(), -1007);
}

TEST(URLSessionTest, FailuresAreURLLoadingErrorsWithTheFailingURL) {
    // Promises 100 bytes and delivers 10 before the connection ends.
    ScriptedServer brokenBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    ScriptedServer silentClose("");
    ScriptedServer notHttp("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    ScriptedServer badLength("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc");
    ScriptedServer noColon("HTTP/1.1 200 OK\r\nNoColonHere\r\nContent-Length: 2\r\n\r\nok");
    // A single field of 200000 characters, which the session must refuse although its form is
    // valid.
    ScriptedServer giantHeader("HTTP/1.1 200 OK\r\nX-Big: " + std::string(200000, 'a') + "\r\n\r\n");
    // "zz" is not a hexadecimal chunk size. Unlike the other malformed replies, this one is
    // expected as a lost connection, because the head was already sound.
    ScriptedServer badChunks("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    LoopbackHttpServer plain([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("plain", "text/plain");
        });
    });
    // The port speaks plain HTTP, so the TLS handshake fails after the connection itself has
    // succeeded.
    std::string https = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
    struct Case {
        std::string url;
        long code;
        std::string description;
    } cases[] = {
        {"example.com/path", -1002, "unsupported URL"},
        {"ftp://127.0.0.1/file", -1002, "unsupported URL"},
        {"http://127.0.0.1:" + std::to_string(tarn::test::closedLoopbackPort()) + "/", -1004,
         "Could not connect to the server."},
        {brokenBody.server.url(), -1005, "The network connection was lost."},
        {silentClose.server.url(), -1005, "The network connection was lost."},
        {notHttp.server.url(), -1011, "bad server response"},
        {badLength.server.url(), -1011, "bad server response"},
        {noColon.server.url(), -1011, "bad server response"},
        {giantHeader.server.url(), -1011, "bad server response"},
        {badChunks.server.url(), -1005, "The network connection was lost."},
        {https, -1200, "An SSL error has occurred and a secure connection to the server cannot be made."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        NSError error = urlFailure([&] { URLSession::shared()->data(requestFor(c.url)); });
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.description);
        // Both keys hold the address exactly as the request gave it, even where it has no scheme.
        EXPECT_EQ(error.userInfo().at("NSErrorFailingURLKey"), c.url);
        EXPECT_EQ(error.userInfo().at("NSErrorFailingURLStringKey"), c.url);
    }
}

TEST(URLSessionTest, RequestTimeOutIsAnIdleTimerAndTheShorterOfRequestAndSession) {
    RawSocketServer silent(RawSocketServer::staySilent);
    struct Case {
        double request, session;
    } cases[] = {{1, 60}, {60, 1}};
    for (const auto& c : cases) {
        URLRequest request = requestFor(silent.url());
        request.timeoutInterval = c.request;
        auto start = Clock::now();
        NSError error = urlFailure([&] { sessionWith(std::nullopt, c.session)->data(request); });
        auto waited = Clock::now() - start;
        EXPECT_EQ(error.code(), -1001);
        EXPECT_EQ(error.localizedDescription(), "The request timed out.");
        // The lower bound leaves 50 ms for timer inaccuracy. The upper one allows for a slow
        // machine and is still far from 60 seconds.
        EXPECT_GE(waited, std::chrono::milliseconds(950));
        EXPECT_LT(waited, std::chrono::seconds(4));
    }

    // Bytes that keep coming reset the timer: 10 bytes over about 3 seconds pass a 1-second limit.
    RawSocketServer slow(
        [](int fd, const std::atomic<bool>&) { trickle(fd, 10, std::chrono::milliseconds(300)); });
    auto [body, response] = sessionWith(std::nullopt, 1)->data(requestFor(slow.url()));
    EXPECT_EQ(body, std::string(10, 'x'));
}

TEST(URLSessionTest, ResourceTimeOutLimitsTheWholeTransfer) {
    RawSocketServer slow(
        [](int fd, const std::atomic<bool>&) { trickle(fd, 10, std::chrono::milliseconds(300)); });
    auto start = Clock::now();
    // Gaps of 300 ms never come near the 60-second idle limit, so only the 1-second limit on the
    // whole transfer can stop this.
    NSError error = urlFailure([&] { sessionWith(std::nullopt, 60, 1)->data(requestFor(slow.url())); });
    EXPECT_EQ(error.code(), -1001);
    // The full body would take about 3 seconds, so ending sooner shows that the transfer was cut
    // short.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

namespace {

// Logs the order of calls. A run of data calls is logged once, because how many pieces a body
// arrives in depends on the network.
struct RecordingConsumer : ResponseConsumer {
    void didReceiveResponse(const URLResponse& response) override {
        events.push_back("response " + std::to_string(response.expectedContentLength));
        // Thrown after the event is logged, so a refused response can still be seen in events.
        if (refuse) {
            throw NSError("Consumer", 7, "refused");
        }
    }
    void didReceiveData(std::string_view bytes) override {
        body.append(bytes);
        // back() needs an entry to look at, so this relies on the response being delivered before
        // any data.
        if (events.back() != "data") {
            events.push_back("data");
        }
    }
    bool refuse = false;
    std::vector<std::string> events;
    std::string body;
};

struct RecordingDelegate : TaskDelegate {
    void didReceiveResponse(const URLResponse& response) override { statuses.push_back(response.statusCode); }
    std::vector<long> statuses;
};

}  // namespace

TEST(URLSessionTest, StreamHandsOverTheResponseFirstAndStopsWhenTheConsumerThrows) {
    // Declared before the server, whose handlers refer to it, so it is still there when the server
    // is destroyed.
    const std::string payload(300000, 'p');
    LoopbackHttpServer server([&](httplib::Server& s) {
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                    // The provider is called again with a growing offset: four pieces of 65536
                    // bytes, a last one of 37856, and then done().
                    if (offset < payload.size()) {
                        sink.write(payload.data() + offset, std::min<size_t>(65536, payload.size() - offset));
                    } else {
                        sink.done();
                    }
                    return true;
                });
        });
        s.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/octet-stream");
        });
    });
    RecordingConsumer chunked;
    RecordingDelegate delegate;
    URLSession::shared()->stream(requestFor(server.url("/chunked")), chunked, &delegate);
    // A chunked reply announces no length, which shows as -1.
    EXPECT_EQ(chunked.events, (std::vector<std::string>{"response -1", "data"}));
    EXPECT_EQ(chunked.body, payload);
    EXPECT_EQ(delegate.statuses, std::vector<long>{200});

    RecordingConsumer sized;
    URLSession::shared()->stream(requestFor(server.url("/sized")), sized);
    EXPECT_EQ(sized.events.front(), "response 300000");

    RecordingConsumer refusing;
    refusing.refuse = true;
    NSError error =
        urlFailure([&] { URLSession::shared()->stream(requestFor(server.url("/sized")), refusing); });
    // The consumer's own error comes out unchanged, not wrapped as a URL-loading error.
    EXPECT_EQ(error.domain(), "Consumer");
    // After the throw no body bytes are handed over, although the server had 300000 to send.
    EXPECT_TRUE(refusing.body.empty());
}

// A reply without body bytes reaches the consumer only when the transfer ends; what the consumer throws
// then must still end the stream call.
TEST(URLSessionTest, AConsumerErrorOnAReplyWithoutBodyBytesEndsTheStream) {
    // Redirect statuses are included because the empty Location below gives them nowhere to go, so
    // they too must reach the consumer as the final reply.
    for (const char* status : {"301 Moved Permanently", "302 Found", "204 No Content", "200 OK"}) {
        SCOPED_TRACE(status);
        ScriptedServer server(std::string("HTTP/1.1 ") + status +
                              "\r\nLocation: \r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        RecordingConsumer refusing;
        refusing.refuse = true;
        NSError error =
            urlFailure([&] { URLSession::shared()->stream(requestFor(server.server.url()), refusing); });
        EXPECT_EQ(error.domain(), "Consumer");
        // Exactly one event: the response is not delivered a second time after the consumer has
        // thrown.
        EXPECT_EQ(refusing.events, std::vector<std::string>{"response 0"});
    }
}

TEST(URLSessionTest, ProxyDictionaryAppliesByURLSchemeAndEnvironmentIsIgnored) {
    // Answers every request by itself and forwards nothing, so the body tells which way a load
    // went: "via proxy" or "direct".
    ScriptedServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia proxy");
    LoopbackHttpServer origin([](httplib::Server& s) {
        s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("direct", "text/plain");
        });
    });
    std::string proxyPort = std::to_string(proxy.server.port());
    tarn::test::ScopedEnv env;
    // Each variable points at the real proxy, so obeying one would show up in its list of heads.
    env.set("http_proxy", "http://127.0.0.1:" + proxyPort)
        .set("HTTPS_PROXY", "http://127.0.0.1:" + proxyPort);
    // "*" would turn proxying off wherever it is obeyed, so the loads that do go through the proxy
    // below show that these are ignored too.
    env.set("NO_PROXY", "*").set("no_proxy", "*");

    // Without a dictionary (the shared session) nothing goes through a proxy.
    EXPECT_EQ(URLSession::shared()->data(requestFor(origin.url("/x"))).first, "direct");
    EXPECT_TRUE(proxy.seen().empty());

    ProxyDictionary httpFamily{{proxykey::httpEnable, std::int64_t{1}},
                               {proxykey::httpProxy, std::string("http://127.0.0.1")},
                               {proxykey::httpPort, std::int64_t{proxy.server.port()}}};
    auto viaHttp = sessionWith(httpFamily);
    EXPECT_EQ(viaHttp->data(requestFor(origin.url("/x"))).first, "via proxy");
    ASSERT_EQ(proxy.seen().size(), 1u);
    // A proxy gets the full address in the request line, where an origin server would get only
    // "/x".
    EXPECT_EQ(firstLine(proxy.seen()[0]), "GET " + origin.url("/x") + " HTTP/1.1");

    // An https URL through a session with only the HTTP family goes direct (and meets a plain server).
    std::string httpsUrl = "https://127.0.0.1:" + std::to_string(origin.port()) + "/x";
    EXPECT_EQ(urlFailure([&] { viaHttp->data(requestFor(httpsUrl)); }).code(), -1200);
    // Still one head, so the failed https load did not touch the proxy.
    EXPECT_EQ(proxy.seen().size(), 1u);

    ProxyDictionary httpsFamily{{proxykey::httpsEnable, std::int64_t{1}},
                                {proxykey::httpsProxy, std::string("127.0.0.1")},
                                {proxykey::httpsPort, std::int64_t{proxy.server.port()}}};
    auto viaHttps = sessionWith(httpsFamily);
    EXPECT_EQ(viaHttps->data(requestFor(origin.url("/x"))).first, "direct");
    EXPECT_EQ(proxy.seen().size(), 1u);
    // The proxy agrees to the tunnel but speaks no TLS, so the load must fail. The error is
    // dropped, as only the CONNECT line matters.
    urlFailure([&] { viaHttps->data(requestFor(httpsUrl)); });
    ASSERT_EQ(proxy.seen().size(), 2u);
    EXPECT_EQ(firstLine(proxy.seen()[1]), "CONNECT 127.0.0.1:" + std::to_string(origin.port()) + " HTTP/1.1");
}

TEST(URLSessionTest, DataTaskCompletesOnceOnItsOwnThread) {
    LoopbackHttpServer server([](httplib::Server& s) {
        s.Get("/",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("task", "text/plain"); });
    });
    // Holds everything the completion handler received and the thread it ran on, so the checks can
    // be made back on the test thread.
    struct Outcome {
        std::optional<std::string> body;
        std::optional<URLResponse> response;
        std::optional<NSError> error;
        std::thread::id thread;
    };
    auto run = [](const std::string& url) {
        std::promise<Outcome> done;
        auto task = URLSession::shared()->dataTask(
            requestFor(url), [&](std::optional<std::string> body, std::optional<URLResponse> response,
                                 std::optional<NSError> error) {
                done.set_value(
                    {std::move(body), std::move(response), std::move(error), std::this_thread::get_id()});
            });
        task->resume();
        // Blocks until the handler has delivered its outcome, which also keeps the promise it
        // refers to in place until then.
        return done.get_future().get();
    };
    Outcome ok = run(server.url("/"));
    EXPECT_EQ(ok.body, "task");
    // Asserted, not merely expected, because the next line dereferences it.
    ASSERT_TRUE(ok.response);
    EXPECT_EQ(ok.response->statusCode, 200);
    EXPECT_FALSE(ok.error);
    EXPECT_NE(ok.thread, std::this_thread::get_id());

    Outcome failed = run("http://127.0.0.1:" + std::to_string(tarn::test::closedLoopbackPort()) + "/");
    // On failure the error comes alone, without a body or a response.
    EXPECT_FALSE(failed.body);
    EXPECT_FALSE(failed.response);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->localizedDescription(), "Could not connect to the server.");
}
