#include "Common/Http.hpp"

#include "tests/support/DownloadFolder.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/ThrownError.hpp"
#include "tests/support/TinyProxy.hpp"

#include <gtest/gtest.h>

using platform::NSError;
using platform::Url;
using platform::net::URLResponse;
using tarn::test::OutputCapture;
using tarn::test::ProxyEnvironment;
using tarn::test::TestOrigin;

namespace {

Url urlOf(const std::string& text) {
    return *Url::parse(text);
}

}  // namespace

TEST(HttpTest, EachDownloadDiscoversProxiesAfresh) {
    tarn::test::TinyProxy proxy;
    TestOrigin origin;
    ProxyEnvironment environment;
    tarn::test::DownloadFolder downloads;
    std::vector<int> progress;
    {
        OutputCapture output;
        DownloadResult direct = Http::downloadFile(urlOf(origin.url("/file?size=1000&checksum=abc")),
                                                   [&](int p) { progress.push_back(p); });
        EXPECT_EQ(direct.checksum, "abc");
        EXPECT_EQ(tarn::test::readFile(direct.location.path()), tarn::test::patternBody(1000));
        EXPECT_EQ(output.text(),
                  "Strategy ProxyRequestStrategy failed: All proxy requests failed.\n"
                  "Downloading file to: " +
                      direct.location.absoluteString() + "\n");
    }
    EXPECT_EQ(progress.size(), 100u);
    EXPECT_EQ(progress.back(), 100);

    environment.set("http_proxy", proxy.url());
    OutputCapture output;
    DownloadResult proxied = Http::downloadFile(urlOf(origin.url("/file?size=10")), {});
    EXPECT_EQ(output.text(), "Downloading file to: " + proxied.location.absoluteString() + "\n");
    auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /file via=");
    EXPECT_EQ(requests[1].rfind("GET /file via=1.1 tinyproxy", 0), 0u) << requests[1];
}

TEST(HttpTest, DownloadRefusedOnEveryRouteIsTheSummaryError) {
    TestOrigin origin;
    ProxyEnvironment environment;
    tarn::test::DownloadFolder downloads;
    OutputCapture output;
    auto error = tarn::test::thrownError<NSError>(
        [&] { Http::downloadFile(urlOf(origin.url("/file?size=10&header=none")), {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "CustomHttpClient");
    EXPECT_EQ(error->localizedDescription(), "All request strategies failed.");
    std::string text = output.text();
    EXPECT_NE(text.find("Strategy DefaultRequestStrategy failed: The operation couldn\u2019t be completed. "
                        "(NetworkError error 1.)\n"),
              std::string::npos)
        << text;
}

TEST(HttpTest, ExtractHeaderMatchesTheNameExactlyInHttpRepliesOnly) {
    URLResponse response(urlOf("http://127.0.0.1/"));
    response.isHTTP = true;
    response.headerFields = {{"x-amz-meta-checksum", "abc"}, {"X-Other", " spaced "}};
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum", response), "abc");
    EXPECT_EQ(Http::extractHeader("X-Other", response), " spaced ");
    EXPECT_EQ(Http::extractHeader("X-Amz-Meta-Checksum", response), std::nullopt);
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum ", response), std::nullopt);
    response.isHTTP = false;
    EXPECT_EQ(Http::extractHeader("x-amz-meta-checksum", response), std::nullopt);
}
