/*
 * Calls ProxyRequestStrategy directly, without the fallback that a client adds, to see how it
 * picks proxies and handles failures. Routes come from the environment and the faked system
 * settings, and the strategy opens a session of its own for each, through a factory that a test
 * can replace. Loopback servers then tell from connection counts and echoed Via headers which way
 * a request went. The last test runs the direct strategy beside it, to compare the methods that
 * both send.
 */
#include "Common/http/strategy/ProxyRequestStrategy.hpp"

#include "Common/http/strategy/DefaultRequestStrategy.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/RawSocketServer.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/TinyProxy.hpp"

#include <gtest/gtest.h>

using platform::NSError;
using platform::Url;
using platform::net::DataTask;
using platform::net::SessionConfiguration;
using platform::net::URLResponse;
using platform::net::URLSession;
using tarn::test::OutputCapture;
using tarn::test::ProxyEnvironment;
using tarn::test::RawSocketServer;
using tarn::test::TestOrigin;

namespace {

Url urlOf(const std::string& text) {
    return Url::parse(text).value();
}

// A data task that completes with what it is told, without any transfer: the URL-loading system never
// completes with a body but no response (or the reverse) and no error.
class OddTask : public DataTask {
public:
    OddTask(std::shared_ptr<URLSession> session, platform::net::URLRequest request,
            platform::net::DataTaskCompletion completion, bool withBody)
        : DataTask(std::move(session), std::move(request), std::move(completion)), withBody_(withBody) {}
    // Completes on the calling thread before resume() returns, so the caller's completion state
    // must be ready by the time it calls resume().
    void resume() override {
        if (withBody_) {
            // The arguments are body, response and error. Each branch leaves out one of the first
            // two and gives no error, so the strategy has to notice the gap itself.
            completion_(std::string("body"), std::nullopt, std::nullopt);
        } else {
            completion_(std::nullopt, URLResponse(request_.url), std::nullopt);
        }
    }

private:
    bool withBody_;
};

class OddSession : public URLSession {
public:
    OddSession(SessionConfiguration configuration, bool withBody)
        : URLSession(std::move(configuration)), withBody_(withBody) {}
    std::shared_ptr<DataTask> dataTask(platform::net::URLRequest request,
                                       platform::net::DataTaskCompletion completion) override {
        // shared_from_this() needs a session that is already owned by a shared_ptr, as the factory
        // below provides with make_shared; on a plain object it would throw.
        return std::make_shared<OddTask>(shared_from_this(), std::move(request), std::move(completion),
                                         withBody_);
    }

private:
    bool withBody_;
};

}  // namespace

// An empty route list fails with the same error that exhausted routes give. Nothing is printed,
// because lines belong to single routes, and the origin sees no request, because this strategy
// never goes direct.
TEST(ProxyRequestStrategyTest, NoRoutesFailsAtOnceWithoutPrinting) {
    ProxyEnvironment environment;
    TestOrigin origin;
    ProxyRequestStrategy strategy;
    OutputCapture output;
    for (bool download : {false, true}) {
        auto error = tarn::test::thrownBy<NSError>([&] {
            // The session argument can be null here: the proxy strategy works with sessions made
            // for its routes and not with the one handed in.
            download ? (void)strategy.sendDownload(nullptr, {}, urlOf(origin.url("/file?size=1")), [](int) {})
                     : (void)strategy.sendRequest(nullptr, {}, urlOf(origin.url("/echo")));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "ProxyRequestStrategy");
        EXPECT_EQ(error->code(), 0);
        EXPECT_EQ(error->localizedDescription(), "All proxy requests failed.");
    }
    EXPECT_EQ(output.text(), "");
    EXPECT_TRUE(origin.requests().empty());
}

TEST(ProxyRequestStrategyTest, ACompletionWithoutBodyOrResponseIsAnUnknownErrorAndTheNextRouteIsTried) {
    tarn::test::TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    // Two odd routes fill both variables, so the working proxy has to come from the system
    // settings, which are read after the environment. These two hosts are never contacted.
    environment.set("http_proxy", "odd.one:1").set("https_proxy", "odd.two:2");
    environment.systemOutput("getwebproxy", "Wi-Fi",
                             "Enabled: Yes\nServer: 127.0.0.1\nPort: " + std::to_string(proxy.port()) + "\n");
    int sessions = 0;
    // Called once per route, in route order, so the counter identifies the route: the first gets a
    // response without a body, the second a body without a response, and the third a real session
    // for tinyproxy.
    ProxyRequestStrategy strategy([&](SessionConfiguration configuration) -> std::shared_ptr<URLSession> {
        ++sessions;
        if (sessions <= 2) {
            return std::make_shared<OddSession>(std::move(configuration), sessions == 2);
        }
        return URLSession::make(std::move(configuration));
    });
    OutputCapture output;
    auto [body, response] = strategy.sendRequest(nullptr, {}, urlOf(origin.url("/echo")));
    EXPECT_EQ(body.rfind("GET via=1.1 tinyproxy", 0), 0u) << body;
    // Both incomplete completions end in the same text, and the third route adds no line because
    // it answered.
    EXPECT_EQ(output.text(), "Proxy odd.one failed: Unknown error\nProxy odd.two failed: Unknown error\n");
}

TEST(ProxyRequestStrategyTest, AHostBeginningWithHttpsSetsTheHttpsProxyOnly) {
    // Answers as a proxy would and counts who came.
    RawSocketServer recorder([](int fd, const std::atomic<bool>&) {
        // The reply closes the connection, so none is reused and the number of accepted
        // connections equals the number of visits.
        RawSocketServer::readRequestHead(fd);
        RawSocketServer::sendAll(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia proxy");
    });
    TestOrigin origin;
    std::string port = std::to_string(recorder.port());
    std::string httpsUrl = "https://127.0.0.1:" + std::to_string(origin.port()) + "/echo";
    struct Case {
        std::string route;
        std::string url;
        std::string body;  // empty: the attempt fails
        int proxyConnections;
    } cases[] = {
        {"127.0.0.1:" + port, origin.url("/echo"), "via proxy", 1},
        {"http://127.0.0.1:" + port, origin.url("/echo"), "via proxy", 1},
        // The HTTPS keys do not apply to an http URL: it goes direct.
        {"https://127.0.0.1:" + port, origin.url("/echo"), "GET via=", 0},
        // An https URL goes to the HTTPS proxy, spoken to with TLS, which this one does not know.
        {"https://127.0.0.1:" + port, httpsUrl, "", 1},
    };
    // The server's count runs on over all rows, so each row is judged by the difference from the
    // row before.
    int connectionsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + " " + c.url);
        ProxyEnvironment environment;
        // Every row uses the http_proxy variable. What changes is the beginning of the host, and
        // that alone decides whether the HTTP or the HTTPS proxy keys are filled in.
        environment.set("http_proxy", c.route);
        ProxyRequestStrategy strategy;
        OutputCapture output;
        try {
            EXPECT_EQ(strategy.sendRequest(nullptr, {}, urlOf(c.url)).first, c.body);
        } catch (const NSError& error) {
            // Reached by the TLS row, whose expected body is empty. If another row throws, its
            // non-empty body makes this comparison fail and the error is shown.
            EXPECT_EQ(c.body, "") << error.description();
            // Only the beginning is compared, which leaves the wording of the TLS failure open.
            EXPECT_EQ(output.text().rfind("Proxy https://127.0.0.1 failed: ", 0), 0u);
        }
        EXPECT_EQ(recorder.connectionsAccepted() - connectionsBefore, c.proxyConnections);
        connectionsBefore = recorder.connectionsAccepted();
    }
}

TEST(ProxyRequestStrategyTest, DataRequestsSendTheOptionsMethodAndDownloadsAlwaysGet) {
    tarn::test::TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    environment.set("http_proxy", proxy.url());
    tarn::test::TempDir downloads;
    tarn::test::ScopedEnv tmp;
    tmp.set("TMPDIR", downloads.path().string());
    OutputCapture output;
    // Three requests per strategy reach the origin in this order: GET data, POST data, download.
    // Indexes 0 to 2 are therefore proxied and 3 to 5 direct.
    RequestStrategies strategies{std::make_shared<ProxyRequestStrategy>(),
                                 std::make_shared<DefaultRequestStrategy>()};
    for (const auto& strategy : strategies) {
        for (HttpMethod method : {HttpMethod::GET, HttpMethod::POST}) {
            strategy->sendRequest(URLSession::shared(), {method}, urlOf(origin.url("/echo")));
        }
        // POST is passed on purpose and must not show up in the origin's record. The empty
        // progress handler must be accepted as well.
        DownloadResult result = strategy->sendDownload(URLSession::shared(), {HttpMethod::POST},
                                                       urlOf(origin.url("/file?size=3")), {});
        EXPECT_EQ(tarn::test::readFile(result.location.path()), "abc");
    }
    auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 6u);
    auto proxied = [](const std::string& request, const std::string& start) {
        return request.rfind(start + " via=1.1 tinyproxy", 0) == 0;
    };
    EXPECT_TRUE(proxied(requests[0], "GET /echo")) << requests[0];
    EXPECT_TRUE(proxied(requests[1], "POST /echo")) << requests[1];
    EXPECT_TRUE(proxied(requests[2], "GET /file")) << requests[2];
    // Compared in full, so that any Via value would show that the direct strategy had gone through
    // the proxy.
    EXPECT_EQ(requests[3], "GET /echo via=");
    EXPECT_EQ(requests[4], "POST /echo via=");
    EXPECT_EQ(requests[5], "GET /file via=");
}
