/*
 * Tests downloads, version lookups and header extraction against a local origin server, with a
 * local proxy for one download. A download tries the proxy strategy first and then the direct one;
 * a strategy that fails prints a line, and if none succeeds the caller gets one summary error. The
 * tests therefore compare the captured output and the requests the origin saw as well as the
 * results.
 */
#include "Common/Http.hpp"

#include "Common/JsonError.hpp"
#include "Common/http/NetworkError.hpp"
#include "tests/support/DownloadFolder.hpp"
#include "tests/support/LoopbackPorts.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/TinyProxy.hpp"

#include <gtest/gtest.h>

using platform::NSError;
using platform::Url;
using platform::net::URLResponse;
using tarn::test::OutputCapture;
using tarn::test::ProxyEnvironment;
using tarn::test::TestOrigin;

namespace {

// A query value with every character but letters and digits escaped.
std::string escaped(const std::string& text) {
    // The two halves of a byte pick its hex digits: '{' is 0x7B, so 7 and 11 give "%7B".
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned: a negative char would be invalid for isalnum and would index
    // before the digits.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', digits[c >> 4], digits[c & 15]};
        }
    }
    return out;
}

Url urlOf(const std::string& text) {
    return Url::parse(text).value();
}

}  // namespace

TEST(HttpTest, EachDownloadDiscoversProxiesAfresh) {
    tarn::test::TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    tarn::test::DownloadFolder downloads;
    std::vector<int> progress;
    {
        // This capture ends with the block, so the later one holds the second download's lines
        // alone.
        OutputCapture output;
        DownloadResult direct = Http::downloadFile(urlOf(origin.url("/file?size=1000&checksum=abc")),
                                                   [&](int p) { progress.push_back(p); });
        EXPECT_EQ(direct.checksum, "abc");
        EXPECT_EQ(tarn::test::readFile(direct.location.path()), tarn::test::patternBody(1000));
        // No proxy is set yet, so the proxy strategy reports its failure and the direct one then
        // delivers the file.
        EXPECT_EQ(output.text(),
                  "Strategy ProxyRequestStrategy failed: All proxy requests failed.\n"
                  "Downloading file to: " +
                      direct.location.absoluteString() + "\n");
    }
    // The 1000 bytes are reported in 100 calls, the last of them with 100.
    EXPECT_EQ(progress.size(), 100u);
    EXPECT_EQ(progress.back(), 100);

    // The variable is set between two downloads in the same process; a proxy list remembered from
    // the first would miss it.
    environment.set("http_proxy", proxy.url());
    OutputCapture output;
    DownloadResult proxied = Http::downloadFile(urlOf(origin.url("/file?size=10")), {});
    // The proxy strategy succeeds this time, so no failure line precedes the location.
    EXPECT_EQ(output.text(), "Downloading file to: " + proxied.location.absoluteString() + "\n");
    auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The empty via shows the first request came directly. The second must begin with the proxy's
    // mark, and only that beginning is compared.
    EXPECT_EQ(requests[0], "GET /file via=");
    EXPECT_EQ(requests[1].rfind("GET /file via=1.1 tinyproxy", 0), 0u) << requests[1];
}

TEST(HttpTest, DownloadRefusedOnEveryRouteIsTheSummaryError) {
    TestOrigin origin;
    ProxyEnvironment environment;
    tarn::test::DownloadFolder downloads;
    OutputCapture output;
    auto error = tarn::test::thrownBy<NSError>(
        [&] { Http::downloadFile(urlOf(origin.url("/file?size=10&header=none")), {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "CustomHttpClient");
    EXPECT_EQ(error->localizedDescription(), "All request strategies failed.");
    std::string text = output.text();
    // The proxy strategy may print a line as well, so the direct strategy's line is searched for
    // within the text.
    EXPECT_NE(text.find("Strategy DefaultRequestStrategy failed: The operation couldn\u2019t be completed. "
                        "(NetworkError error 1.)\n"),
              std::string::npos)
        << text;
}

TEST(HttpTest, VersionRecordNeedsStatus200FromTheFirstAnsweringRoute) {
    TestOrigin origin;
    ProxyEnvironment environment;
    // The record travels inside the query of the URL, where its quotes, braces and slashes have to
    // be escaped.
    std::string record =
        escaped("{\"version\":\"2.4.1\",\"download\":\"http://127.0.0.1/pkg\",\"checksum\":\"abc\"}");
    OutputCapture output;
    EXPECT_EQ(Http::getJson(urlOf(origin.url("/status?code=200&body=" + record))),
              (VersionInfo{"2.4.1", "http://127.0.0.1/pkg", "abc"}));
    // The same valid record is requested with each of these statuses, so the refusal rests on the
    // status alone; 204 is refused although it also means success.
    for (int status : {404, 204, 304, 500}) {
        auto error = tarn::test::thrownBy<NetworkError>([&] {
            Http::getJson(urlOf(origin.url("/status?code=" + std::to_string(status) + "&body=" + record)));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), NetworkError::Case::requestFailed);
        EXPECT_EQ(error->text(), "Unable to get version info for Tarnwick Brennock at this time: Got " +
                                     std::to_string(status));
    }
    auto corrupted = tarn::test::thrownBy<JsonError>(
        [&] { Http::getJson(urlOf(origin.url("/status?code=200&body=not%20json"))); });
    ASSERT_TRUE(corrupted);
    EXPECT_EQ(corrupted->errorCase(), JsonError::Case::DataCorrupted);

    // Nothing listens on this port, so no route gets an answer, and the summary error appears
    // where an answer with a bad status gives a NetworkError.
    auto unreachable = tarn::test::thrownBy<NSError>([&] {
        Http::getJson(urlOf("http://127.0.0.1:" + std::to_string(tarn::test::closedLoopbackPort()) + "/v"));
    });
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->localizedDescription(), "All request strategies failed.");
}

TEST(HttpTest, ExtractHeaderMatchesTheNameExactlyInHttpRepliesOnly) {
    URLResponse response(urlOf("http://127.0.0.1/"));
    response.isHTTP = true;
    response.headerFields = {{"x-amz-meta-checksum", "abc"}, {"X-Other", " spaced "}};
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum", response), "abc");
    EXPECT_EQ(Http::extractHeader("X-Other", response), " spaced ");
    // Unlike usual HTTP header lookup, letter case counts here, and so does the trailing space in
    // the next check. Values come back untrimmed.
    EXPECT_EQ(Http::extractHeader("X-Amz-Meta-Checksum", response), std::nullopt);
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum ", response), std::nullopt);
    // The header is still in the response; only the flag changes, and that alone makes the lookup
    // return nothing.
    response.isHTTP = false;
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum", response), std::nullopt);
}
