#include "Common/http/HttpClient.hpp"

#include "tests/support/DownloadFolder.hpp"
#include "tests/support/LoopbackPorts.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/RawSocketServer.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/TinyProxy.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

using platform::NSError;
using platform::Url;
using tarn::test::OutputCapture;
using tarn::test::ProxyEnvironment;
using tarn::test::RawSocketServer;
using tarn::test::TestOrigin;
using tarn::test::TinyProxy;
using Clock = std::chrono::steady_clock;

namespace {

Url urlOf(const std::string& text) {
    return Url::parse(text).value();
}

std::string loopback(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The echo of a request that tinyproxy forwarded.
bool cameThroughTinyproxy(const std::string& echo) {
    // tinyproxy adds a Via header, which the origin echoes. Only the beginning is compared because
    // the rest of that header depends on the installed proxy. A direct request echoes an empty
    // value and does not match.
    return echo.rfind("GET via=1.1 tinyproxy", 0) == 0;
}

// Printed once the proxy routes are used up, after the lines of the single routes and before the
// direct attempt.
const std::string kNoProxyLine = "Strategy ProxyRequestStrategy failed: All proxy requests failed.\n";

}  // namespace

TEST(HttpClientTest, WithoutProxiesTheRequestGoesDirect) {
    ProxyEnvironment environment;
    TestOrigin origin;
    OutputCapture output;
    HttpClient client;
    // The proxy strategy is in the list even when there are no routes. It then fails at once,
    // which is why its line is expected below although the request succeeds.
    EXPECT_EQ(client.getStrategies().size(), 2u);
    EXPECT_EQ(client.getSession(), platform::net::URLSession::shared());
    auto [body, response] = client.get(urlOf(origin.url("/echo")));
    EXPECT_EQ(body, "GET via=");
    EXPECT_EQ(output.text(), kNoProxyLine);
}

TEST(HttpClientTest, ARefusingRouteIsPrintedAndTheNextRouteAnswers) {
    TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    // Variables only supply routes in order: the one from https_proxy serves a plain http request
    // here, after the http_proxy route has refused.
    environment.set("http_proxy", "http://" + loopback(tarn::test::closedLoopbackPort()))
        .set("https_proxy", proxy.url());
    OutputCapture output;
    HttpClient client;
    EXPECT_TRUE(cameThroughTinyproxy(client.get(urlOf(origin.url("/echo"))).first));
    // The printed name is the route's host, which keeps the scheme but not the port. The line for
    // the whole proxy strategy is missing because its second route answered.
    EXPECT_EQ(output.text(), "Proxy http://127.0.0.1 failed: Could not connect to the server.\n");
}

TEST(HttpClientTest, AnyStatusFromTheFirstAnsweringRouteIsTheReply) {
    TinyProxy proxy;  // answers for an origin it cannot reach
    RawSocketServer denying([](int fd, const std::atomic<bool>&) {
        RawSocketServer::readRequestHead(fd);
        RawSocketServer::sendAll(
            fd, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 6\r\n\r\ndenied");
    });
    struct Case {
        std::string proxy;
        // 500 is tinyproxy's own answer for an origin it cannot connect to, 407 comes from the
        // scripted server. Neither counts as a failed route.
        long status;
    } cases[] = {{proxy.url(), 500}, {"127.0.0.1:" + std::to_string(denying.port()), 407}};
    // Nothing listens at the target, so a direct attempt could not produce a status. A status in
    // the reply therefore proves that the proxy's answer was taken.
    std::string unreachable = "http://" + loopback(tarn::test::closedLoopbackPort()) + "/x";
    for (const auto& c : cases) {
        ProxyEnvironment environment;
        environment.set("http_proxy", c.proxy);
        OutputCapture output;
        auto [body, response] = HttpClient().get(urlOf(unreachable));
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(output.text(), "");
    }
}

TEST(HttpClientTest, EveryRouteAndTheDirectAttemptFailingGivesTheSummaryError) {
    ProxyEnvironment environment;
    environment.set("http_proxy", loopback(tarn::test::closedLoopbackPort()))
        .set("HTTPS_PROXY", "http://" + loopback(tarn::test::closedLoopbackPort()));
    Url unreachable = urlOf("http://" + loopback(tarn::test::closedLoopbackPort()) + "/x");
    // Both kinds of request must fall through the same routes with the same lines and end in the
    // same error.
    for (bool download : {false, true}) {
        tarn::test::DownloadFolder folder;
        OutputCapture output;
        auto error = tarn::test::thrownBy<NSError>([&] {
            HttpClient client;
            // The casts to void give both branches one type, as the conditional operator needs for
            // two different result types.
            download ? (void)client.download(unreachable, [](int) {}) : (void)client.get(unreachable);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "CustomHttpClient");
        EXPECT_EQ(error->code(), 0);
        EXPECT_EQ(error->localizedDescription(), "All request strategies failed.");
        EXPECT_EQ(output.text(),
                  "Proxy 127.0.0.1 failed: Could not connect to the server.\n"
                  "Proxy http://127.0.0.1 failed: Could not connect to the server.\n" +
                      kNoProxyLine +
                      "Strategy DefaultRequestStrategy failed: Could not connect to the server.\n");
        // No route got as far as a response, so the download never named or created a file.
        EXPECT_EQ(folder.files().size(), 0u);
    }
}

TEST(HttpClientTest, ASilentProxyIsGivenUpAfterTenSeconds) {
    RawSocketServer silent(RawSocketServer::staySilent);
    TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    environment.set("http_proxy", loopback(silent.port())).set("https_proxy", proxy.url());
    OutputCapture output;
    auto start = Clock::now();
    EXPECT_TRUE(cameThroughTinyproxy(HttpClient().get(urlOf(origin.url("/echo"))).first));
    auto waited = Clock::now() - start;
    // The lower bound leaves 100 ms for timer tolerance below the ten-second limit. The upper one
    // leaves room for the second route to answer and still shows that the silent proxy was not
    // tried twice.
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    EXPECT_LT(waited, std::chrono::seconds(13));
    EXPECT_EQ(output.text(), "Proxy 127.0.0.1 failed: The request timed out.\n");
}

TEST(HttpClientTest, AProxiedDownloadLongerThanTenSecondsStartsAgainDirect) {
    // The proxy keeps sending a byte every 400 ms, so only the limit for the whole transfer ends it.
    RawSocketServer slowProxy([](int fd, const std::atomic<bool>& stopping) {
        RawSocketServer::readRequestHead(fd);
        RawSocketServer::sendAll(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nx-amz-meta-checksum: slow\r\n\r\n");
        // All 40 bytes would take 16 seconds, well beyond the limit. The loop ends early when the
        // server is stopping or the client has hung up, so the handler does not outlive the test
        // by seconds.
        for (int i = 0; i < 40 && !stopping; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (!RawSocketServer::sendAll(fd, "s")) {
                return;
            }
        }
    });
    TestOrigin origin;
    ProxyEnvironment environment;
    environment.set("http_proxy", loopback(slowProxy.port()));
    tarn::test::DownloadFolder folder;
    OutputCapture output;
    std::vector<int> progress;
    auto start = Clock::now();
    DownloadResult result =
        HttpClient().download(urlOf(origin.url("/file?size=40")), [&](int p) { progress.push_back(p); });
    // Ten seconds for the proxy plus a quick direct transfer; waiting for the slow body to finish
    // would take longer than this.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(13));
    EXPECT_EQ(result.checksum, "the-checksum");
    EXPECT_EQ(folder.files().size(), 2u);  // the partial file stays

    // A 40-byte body reports one step per byte: 1..k from the proxy, then 1..40 again direct.
    ASSERT_GE(progress.size(), 60u);
    // The last 40 reports belong to the direct transfer. If the proxy delivered 24 bytes there are
    // 64 reports and restart is 24: index 23 holds 24, index 24 holds 1 again and index 63 holds
    // 40. The handler therefore has to accept progress that goes back to the start.
    std::size_t restart = progress.size() - 40;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], static_cast<int>(i < restart ? i + 1 : i - restart + 1)) << i;
    }
    std::string text = output.text();
    // The first line names the abandoned partial file, whose generated name the result does not
    // carry. Only its beginning is checked, and the exact comparison starts after its line break.
    auto firstLineEnd = text.find('\n') + 1;
    EXPECT_EQ(text.substr(0, 21), "Downloading file to: ");
    EXPECT_EQ(text.substr(firstLineEnd), "Proxy 127.0.0.1 failed: The request timed out.\n" + kNoProxyLine +
                                             folder.line(result.location));
}

TEST(HttpClientTest, ADownloadThatARouteRefusesAfterItsLastByteGoesOnDirect) {
    // A redirect that goes nowhere: the download refuses its reply only as the transfer ends.
    RawSocketServer redirecting([](int fd, const std::atomic<bool>&) {
        RawSocketServer::readRequestHead(fd);
        RawSocketServer::sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 0\r\n\r\n");
    });
    TestOrigin origin;
    ProxyEnvironment environment;
    environment.set("http_proxy", loopback(redirecting.port()));
    tarn::test::DownloadFolder folder;
    OutputCapture output;
    DownloadResult result = HttpClient().download(urlOf(origin.url("/file?size=40")), [](int) {});
    EXPECT_EQ(result.checksum, "the-checksum");
    EXPECT_EQ(folder.files(), std::vector<std::filesystem::path>{result.location.path()});
    EXPECT_EQ(output.text(),
              "Proxy 127.0.0.1 failed: The operation couldn\u2019t be completed. (NetworkError error 1.)\n" +
                  kNoProxyLine + folder.line(result.location));
}
