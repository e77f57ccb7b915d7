#include "SentryClient/SentryRequest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SentryClient/SentryRequestError.hpp"
#include "tests/support/LoopbackSentryServer.hpp"
#include "tests/support/ProgramLog.hpp"
#include "tests/support/RawSocketServer.hpp"
#include "tests/support/Thrown.hpp"

using platform::net::SessionConfiguration;
using platform::net::URLSession;
using tarn::test::LoopbackSentryServer;
using tarn::test::ProgramLog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

SentryError event(const std::string& message = "Download failed") {
    return SentryError(SentryUser("jane"), "staging", message, std::nullopt);
}

class SentryRequestTest : public ::testing::Test {
  protected:
    void SetUp() override { logMark = ProgramLog::instance().mark(); }
    std::vector<std::string> logged() const { return ProgramLog::instance().entriesSince(logMark); }

    std::size_t logMark = 0;
};

TEST_F(SentryRequestTest, DsnGivesTheKeyAndTheHttpsStoreEndpointOfItsAuthority) {
    struct Case {
        const char* dsn;
        const char* key;
        const char* endpoint;
    };
    const Case cases[] = {
        {"https://abc123@o1.ingest.example.com/42", "abc123",
         "https://abc123@o1.ingest.example.com/api/42/store/"},
        {"https://abc123@host.example:9000/42", "abc123", "https://abc123@host.example:9000/api/42/store/"},
        {"https://abc123@host.example/sentry/relay/42", "abc123",
         "https://abc123@host.example/api/42/store/"},
        {"http://abc123@host.example/42", "abc123", "https://abc123@host.example/api/42/store/"},
        {"https:////abc123@host.example//42//", "abc123", "https://abc123@host.example/api/42/store/"},
        {"https://host.example/42", "host.example", "https://host.example/api/42/store/"},
        {"https://@@abc123@host.example/42", "abc123", "https://@@abc123@host.example/api/42/store/"},
        {"https://public:secret@host.example/7", "public:secret",
         "https://public:secret@host.example/api/7/store/"},
        {"scheme-free/abc123@host.example/42", "abc123", "https://abc123@host.example/api/42/store/"},
    };
    for (const Case& c : cases) {
        SentryRequest request(c.dsn);
        EXPECT_EQ(request.sentryPublicKey(), c.key) << c.dsn;
        ASSERT_TRUE(request.ingestEndpoint().has_value()) << c.dsn;
        EXPECT_EQ(request.ingestEndpoint()->absoluteString(), c.endpoint) << c.dsn;
    }
}

TEST_F(SentryRequestTest, DsnWithoutThreePiecesOrWithoutKeyIsInvalid) {
    for (const char* dsn : {"", "///", "abc123@host.example/42", "https://abc123@host.example",
                            "https://abc123@host.example/", "https://@@/42", "https://@/42"}) {
        auto error = tarn::test::thrownBy<SentryRequestError>([&] { SentryRequest request(dsn); });
        EXPECT_EQ(error, SentryRequestError(SentryRequestError::Case::InvalidUrl)) << dsn;
    }
}

TEST_F(SentryRequestTest, EndpointThatIsNoUrlIsLoggedAtEveryCaptureAndNothingIsSent) {
    LoopbackSentryServer server;
    // A space makes the endpoint text no URL, though the DSN still splits into its pieces.
    SentryRequest request("https://" + std::string(LoopbackSentryServer::kPublicKey) +
                          "@127.0.0.1:" + std::to_string(server.port()) + "/4 2");
    EXPECT_EQ(request.sentryPublicKey(), LoopbackSentryServer::kPublicKey);
    EXPECT_FALSE(request.ingestEndpoint().has_value());
    SentryError report = event();
    EXPECT_FALSE(request.capture(report));
    EXPECT_FALSE(request.capture(report));
    EXPECT_THAT(logged(), ElementsAre("INFO: Sentry Ingest endpoint is not set",
                                      "INFO: Sentry Ingest endpoint is not set"));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(SentryRequestTest, CapturePostsOneEventWithTheAuthHeaderThatTheStoreAccepts) {
    LoopbackSentryServer server;
    SentryRequest request(server.dsn("42"));
    SentryError report = event("Checksum mismatch");
    EXPECT_TRUE(request.capture(report));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 200);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/42/store/");
    EXPECT_EQ(requests[0].auth, "Sentry sentry_version=7, sentry_client=Lantrel/1.0, sentry_key=" +
                                    std::string(LoopbackSentryServer::kPublicKey));
    EXPECT_EQ(requests[0].contentType, "application/json");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["message"], "Checksum mismatch");
    EXPECT_EQ(body["environment"], "staging");
    EXPECT_EQ(body["tags"]["User"], "jane");
    EXPECT_EQ(body.size(), 7u);
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(SentryRequestTest, OnlyStatus200CountsAsDeliveredAndNoStatusIsLogged) {
    LoopbackSentryServer server;
    SentryRequest request(server.dsn());
    for (int status : {201, 202, 403, 429, 503}) {
        server.answerWithStatus(status);
        SentryError report = event();
        EXPECT_FALSE(request.capture(report)) << status;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u) << "one post per capture, never retried";
    EXPECT_EQ(requests[4].status, 503);
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(SentryRequestTest, TransportFailuresAreLoggedWithTheirDescriptionAndNeverRetried) {
    LoopbackSentryServer server;
    auto quick = SessionConfiguration::defaultConfiguration();
    quick.timeoutIntervalForRequest = 1;
    auto session = URLSession::make(quick);

    server.answerAfter(5s);
    SentryError slow = event();
    EXPECT_FALSE(SentryRequest(server.dsn(), session).capture(slow));

    server.closeConnections();
    SentryError dropped = event();
    EXPECT_FALSE(SentryRequest(server.dsn()).capture(dropped));

    int closedPort = tarn::test::RawSocketServer([](int, const std::atomic<bool>&) {}).port();
    SentryError refused = event();
    EXPECT_FALSE(
        SentryRequest("https://key@127.0.0.1:" + std::to_string(closedPort) + "/42").capture(refused));

    EXPECT_THAT(logged(),
                ElementsAre("INFO: Error sending sentry request: The request timed out.",
                            "INFO: Error sending sentry request: The network connection was lost.",
                            "INFO: Error sending sentry request: Could not connect to the server."));
    EXPECT_EQ(server.requests().size(), 2u);
}

// The stand-in refuses what a Sentry server's ingestion refuses, so its 200 above means something.
TEST_F(SentryRequestTest, StandInStoreRefusesWhatIngestionRefuses) {
    LoopbackSentryServer server;
    const std::string key = LoopbackSentryServer::kPublicKey;
    const std::string goodAuth = "Sentry sentry_version=7, sentry_key=" + key;
    struct Case {
        const char* method;
        std::string path;
        std::string auth;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"POST", "/api/42/store/", goodAuth, R"({"message":"m"})", 200},
        {"POST", "/api/4x/store/", goodAuth, "{}", 404},
        {"POST", "/api/42/envelope/", goodAuth, "{}", 404},
        {"PUT", "/api/42/store/", goodAuth, "{}", 405},
        {"POST", "/api/42/store/", "", "{}", 401},
        {"POST", "/api/42/store/", "Bearer sentry_version=7, sentry_key=" + key, "{}", 401},
        {"POST", "/api/42/store/", "Sentry sentry_version=8, sentry_key=" + key, "{}", 401},
        {"POST", "/api/42/store/", "Sentry sentry_version=seven, sentry_key=" + key, "{}", 401},
        {"POST", "/api/42/store/", "Sentry sentry_version=7, sentry_key=short", "{}", 401},
        {"POST", "/api/42/store/", "Sentry sentry_version=7", "{}", 401},
        {"POST", "/api/42/store/", goodAuth, "", 400},
        {"POST", "/api/42/store/", goodAuth, "[1]", 400},
        {"POST", "/api/42/store/", goodAuth, "{\"message\":", 400},
    };
    for (const Case& c : cases) {
        auto url = platform::Url::parse("https://127.0.0.1:" + std::to_string(server.port()) + c.path);
        platform::net::URLRequest request(*url);
        request.httpMethod = c.method;
        request.httpBody = c.body;
        request.headerFields["X-Sentry-Auth"] = c.auth;
        auto [reply, response] = URLSession::shared()->data(request);
        EXPECT_EQ(response.statusCode, c.status)
            << c.method << " " << c.path << " " << c.auth << " " << c.body;
        if (c.status == 200) {
            EXPECT_THAT(nlohmann::json::parse(reply)["id"].get<std::string>(),
                        ::testing::MatchesRegex("[0-9a-f]{32}"));
        }
    }
}

}  // namespace
