/*
 * Tests the error reporter's set-up and its sending of events against a server on the local
 * machine. A DSN from that server names a project, which comes back as part of the request path,
 * while the environment is cut out of the base URL and comes back inside the event. Comparing the
 * two shows which set-up a report used. Reports run as tasks in the background, so tests first
 * wait for requests to arrive and then for the log lines that mark the end of each task.
 */
#include "SentryClient/SentryClient.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "Platform/DateFormat.hpp"
#include "SentryClient/SentryClientError.hpp"
#include "SentryClient/SentryRequestError.hpp"
#include "tests/support/LoopbackSentryServer.hpp"
#include "tests/support/ProgramLog.hpp"

using nlohmann::json;
using tarn::test::LoopbackSentryServer;
using tarn::test::ProgramLog;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An upper limit, not a pause: waits that get what they ask for end sooner.
constexpr auto kArrival = 15s;
// Gives the environment "staging"; used where a test needs a valid base URL but does not look at
// the environment.
const std::string kBaseUrl = "https://tarn-staging-dapi.example.com/api/v1";

// Runs set-up and returns the text of the error it failed with: the setup message, or the request
// error's case name; "" when it succeeded.
std::string setupFailure(SentryClient& client, const std::optional<std::string>& dsn,
                         const std::optional<std::string>& baseUrl) {
    // Only the two error types that set-up is expected to throw become text; an exception of
    // another type leaves this function and fails the test.
    try {
        client.setup(dsn, baseUrl);
        return "";
    } catch (const SentryClientError& error) {
        EXPECT_EQ(error.errorCase(), SentryClientError::Case::setupError);
        return error.message();
    } catch (const SentryRequestError& error) {
        return error.description();
    }
}

// A body that is not valid JSON throws here and fails the test.
json eventOf(const LoopbackSentryServer::Request& request) {
    return json::parse(request.body);
}

const std::string kDropped = "INFO: Error sending sentry request: The network connection was lost.";

// The server records each report and then drops its connection, so that every report task ends by
// logging one line. Waiting for those lines means that no report is still running when a test ends.
class SentryClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program log is shared by the whole process, so the mark separates this test's lines
        // from those of earlier tests.
        logMark = ProgramLog::instance().mark();
        server.closeConnections();
    }
    std::vector<std::string> logged() const { return ProgramLog::instance().entriesSince(logMark); }
    // Waits, at most for kArrival, until the given number of report tasks have ended.
    std::vector<std::string> waitForReportsToEnd(std::size_t count) const {
        // Polls the log every 10 ms. On a timeout it returns the lines found so far instead of
        // failing, so the caller's comparison shows what was missing.
        auto deadline = Clock::now() + kArrival;
        std::vector<std::string> lines = logged();
        while (lines.size() < count && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            lines = logged();
        }
        return lines;
    }

    std::size_t logMark = 0;
    LoopbackSentryServer server;
};

TEST_F(SentryClientTest, SetupTestsItsInputsInOrderAndStoresNothingOnFailure) {
    const std::string dsn = server.dsn();
    struct Case {
        std::optional<std::string> dsn;
        std::optional<std::string> baseUrl;
        const char* failure;
    };
    // The order of the checks can be read from rows with two faults: a missing DSN is named before
    // a missing base URL. An empty text counts as set, so it passes the first checks and fails
    // later, as an environment that is not found or as an invalid DSN.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "SentryDsn is not set"},
        {std::nullopt, kBaseUrl, "SentryDsn is not set"},
        {dsn, std::nullopt, "ApiBaseUrl is not set"},
        {dsn, "https://api.example.com/api/v1", "Unable to setup sentry environment"},
        // The environment is looked for before the DSN is parsed.
        {"malformed", "https://api.example.com/api/v1", "Unable to setup sentry environment"},
        {"", "", "Unable to setup sentry environment"},
        {"", kBaseUrl, "InvalidUrl"},
        {"https://two-pieces", kBaseUrl, "InvalidUrl"},
    };
    for (const Case& c : cases) {
        // A new client for each row, so that nothing stored by another row can hide what a failure
        // leaves behind.
        SentryClient client;
        EXPECT_EQ(setupFailure(client, c.dsn, c.baseUrl), c.failure)
            << c.dsn.value_or("(none)") << " " << c.baseUrl.value_or("(none)");
        EXPECT_EQ(client.api(), nullptr);
        // "development" is the environment of a client that has had no successful set-up.
        EXPECT_EQ(client.sentryEnvironment(), "development");
    }
    EXPECT_THAT(logged(), IsEmpty()) << "the reporter logs none of its set-up failures";
}

TEST_F(SentryClientTest, EnvironmentIsTheShortestTextBetweenTarnAndDapiInTheLeftmostMatch) {
    struct Case {
        const char* baseUrl;
        std::optional<std::string> environment;
    };
    // An empty environment is a valid result, as in "tarn--dapi", while nullopt marks a set-up
    // that must fail. In "tarn-eu-dapi-dapi" a longest match would give "eu-dapi"; the shortest
    // gives "eu". Matching respects case, may begin inside a word as in "xtarn", and does not
    // cross a line break.
    const Case cases[] = {
        {"https://tarn-staging-dapi.example.com/api/v1", "staging"},
        {"https://tarn--dapi.example.com/api/v1", ""},
        {"https://tarn-eu-dapi-dapi.example.com/api/v1", "eu"},
        {"https://tarn-one-dapi.example.com/tarn-two-dapi/api/v1", "one"},
        {"https://xtarn-a-b-dapi.example.com/api/v1", "a-b"},
        {"https://TARN-PROD-DAPI.example.com/api/v1", std::nullopt},
        {"https://tarn-a\nb-dapi.example.com/api/v1", std::nullopt},
    };
    for (const Case& c : cases) {
        SentryClient client;
        std::string failure = setupFailure(client, server.dsn(), c.baseUrl);
        if (c.environment) {
            EXPECT_EQ(failure, "") << c.baseUrl;
            EXPECT_EQ(client.sentryEnvironment(), *c.environment) << c.baseUrl;
            EXPECT_NE(client.api(), nullptr);
        } else {
            EXPECT_EQ(failure, "Unable to setup sentry environment") << c.baseUrl;
        }
    }
}

TEST_F(SentryClientTest, FailedSetupKeepsTheEarlierOneAndReportsGoOutWithIt) {
    SentryClient client;
    client.setup(server.dsn("1"), "https://tarn-one-dapi.example.com/api/v1");
    client.setUser("jane");
    auto earlier = client.api();
    // The two failures happen at different points: the first has already found the environment
    // "two" when the DSN is rejected, the second finds no environment at all. Neither may leave
    // part of its values behind.
    EXPECT_EQ(setupFailure(client, "malformed", "https://tarn-two-dapi.example.com/api/v1"), "InvalidUrl");
    EXPECT_EQ(setupFailure(client, server.dsn("2"), "https://api.example.com/api/v1"),
              "Unable to setup sentry environment");
    // Compares the pointers, so even an equal replacement object would fail.
    EXPECT_EQ(client.api(), earlier);
    EXPECT_EQ(client.sentryEnvironment(), "one");

    client.captureAsync("Download failed", platform::Exception("Download failed", ""));
    auto requests = server.waitForRequests(1, kArrival);
    ASSERT_EQ(requests.size(), 1u);
    // The "1" passed to server.dsn returns as the project in the path, which shows that the report
    // used the first set-up.
    EXPECT_EQ(requests[0].path, "/api/1/store/");
    json event = eventOf(requests[0]);
    EXPECT_EQ(event["environment"], "one");
    EXPECT_EQ(event["message"], "Download failed");
    EXPECT_EQ(event["exception"]["value"], "Download failed");
    EXPECT_FALSE(event["extra"]["stack"].get<std::string>().empty());
    EXPECT_EQ(waitForReportsToEnd(1), std::vector<std::string>{kDropped});
}

TEST_F(SentryClientTest, LaterSetupReplacesRequestAndEnvironmentAndTheUserStays) {
    SentryClient client;
    client.setup(server.dsn("1"), "https://tarn-one-dapi.example.com/api/v1");
    client.setUser("jane");
    client.setup(server.dsn("2"), "https://tarn-two-dapi.example.com/api/v1");
    // The user was set before the second set-up and must survive it without another setUser call.
    ASSERT_TRUE(client.user().has_value());
    EXPECT_EQ(client.user()->userName(), "jane");

    client.captureAsync("Installation failed", std::nullopt);
    auto requests = server.waitForRequests(1, kArrival);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/2/store/");
    json event = eventOf(requests[0]);
    EXPECT_EQ(event["environment"], "two");
    EXPECT_EQ(event["tags"]["User"], "jane");
    // Indexing a non-const json object with a missing key inserts null, and empty() is true for
    // null. The check therefore accepts an absent exception as well as an empty one.
    EXPECT_TRUE(event["exception"].empty());
    EXPECT_EQ(waitForReportsToEnd(1), std::vector<std::string>{kDropped});
}

TEST_F(SentryClientTest, ReportsWithoutSetupOrUserSendAndLogNothing) {
    // Three clients that each lack something: any set-up, a successful set-up, or a user. Their
    // reports must vanish without a request, a log line or an exception.
    SentryClient neverSetUp;
    neverSetUp.setUser("jane");
    neverSetUp.captureAsync("not set up", std::nullopt);
    SentryClient failedSetup;
    EXPECT_NE(setupFailure(failedSetup, server.dsn(), "https://api.example.com/api/v1"), "");
    failedSetup.setUser("jane");
    failedSetup.captureAsync("set-up failed", std::nullopt);
    SentryClient withoutUser;
    withoutUser.setup(server.dsn(), kBaseUrl);
    withoutUser.captureAsync("no user", std::nullopt);
    // The synchronous form tells its caller through the result that nothing was sent.
    EXPECT_FALSE(withoutUser.captureSync("no user", std::nullopt));

    // A report that does go out, so the wait below is bounded by something that arrives.
    SentryClient ready;
    ready.setup(server.dsn(), kBaseUrl);
    ready.setUser("jane");
    ready.captureAsync("control", std::nullopt);
    ASSERT_EQ(server.waitForRequests(1, kArrival).size(), 1u);
    // Asking for a second request that should not exist uses up the 500 ms, which gives a stray
    // report from the clients above time to show itself.
    auto requests = server.waitForRequests(2, 500ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(eventOf(requests[0])["message"], "control");
    EXPECT_EQ(waitForReportsToEnd(1), std::vector<std::string>{kDropped}) << "only the control report logged";
}

TEST_F(SentryClientTest, CaptureAsyncReturnsBeforeTheEventIsBuiltAndSent) {
    SentryClient client;
    client.setup(server.dsn(), kBaseUrl);
    client.setUser("jane");
    // The answer is held back for 3 seconds, so a caller that waited for it could not meet the
    // limit of 1 second below.
    server.answerAfter(3s);
    // The margin of 1 ms allows for the precision lost when a time is written as text, which could
    // otherwise make the event look older than the call.
    auto wallBefore = std::chrono::system_clock::now() - 1ms;
    auto before = Clock::now();
    client.captureAsync("Download failed", std::nullopt);
    EXPECT_LT(Clock::now() - before, 1s) << "the caller only hands the report over";

    auto requests = server.waitForRequests(1, kArrival);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 0) << "still unanswered: the caller never waited for it";
    std::string stamp = eventOf(requests[0])["timestamp"];
    // Both stamps have the same fixed layout with the largest unit first, so comparing them as
    // text compares the times.
    EXPECT_GE(stamp, platform::date::internetDateTimeWithFractionalSeconds(wallBefore));
    // Ends the delay, so that the report task can finish and log its line.
    server.release();
    EXPECT_EQ(waitForReportsToEnd(1), std::vector<std::string>{kDropped});
}

// Reports in flight together, and report tasks that start while the main thread sets the reporter up.
class SentryClientConcurrencyTest : public SentryClientTest {};

TEST_F(SentryClientConcurrencyTest, TwoReportsAreInFlightAtOnce) {
    SentryClient client;
    client.setup(server.dsn(), kBaseUrl);
    client.setUser("jane");
    // The answer delay must stay longer than the 4 second wait below. If the second report waited
    // for the first, it could not arrive before 5 seconds had passed and the wait would return one
    // request.
    server.answerAfter(5s);
    client.captureAsync("first", std::nullopt);
    client.captureAsync("second", std::nullopt);

    // Both arrive while the first is still unanswered: neither waited for the other.
    auto requests = server.waitForRequests(2, 4s);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].status, 0);
    EXPECT_EQ(requests[1].status, 0);
    // The two tasks may reach the server in either order, so the messages are compared as a set.
    std::set<std::string> messages{eventOf(requests[0])["message"], eventOf(requests[1])["message"]};
    EXPECT_EQ(messages, (std::set<std::string>{"first", "second"}));
    server.release();
    EXPECT_EQ(waitForReportsToEnd(2), std::vector<std::string>(2, kDropped));
}

TEST_F(SentryClientConcurrencyTest, ReportsStartingDuringSetupSeeOneWholeSetup) {
    constexpr int kReports = 16;
    SentryClient client;
    client.setup(server.dsn("1"), "https://tarn-one-dapi.example.com/api/v1");
    client.setUser("jane");
    // Sends 16 reports about 1 ms apart while this thread keeps replacing the set-up, so that
    // tasks start at different points of a change. The client is captured by reference and must
    // outlive the thread, which is joined below.
    std::thread reporter([&] {
        for (int i = 0; i < kReports; ++i) {
            client.captureAsync("report " + std::to_string(i), std::nullopt);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Even rounds set project 2 with environment "two", odd rounds project 1 with "one". Round
        // 0 therefore already differs from the set-up made before the loop.
        bool one = i % 2 == 0;
        client.setup(server.dsn(one ? "2" : "1"),
                     std::string("https://tarn-") + (one ? "two" : "one") + "-dapi.example.com/api/v1");
        client.setUser(one ? "joe" : "jane");
    }
    reporter.join();

    // Each task saw one whole set-up: every event arrives at the project whose environment it names.
    auto requests = server.waitForRequests(kReports, kArrival);
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kReports)) << testing::PrintToString(logged());
    for (const auto& request : requests) {
        json event = eventOf(request);
        // A task that took the request from one set-up and the environment from another would, for
        // example, deliver "one" to /api/2/store/. The user is not compared, because setUser is a
        // separate call and a report may start between the two.
        EXPECT_EQ(request.path, event["environment"] == "one" ? "/api/1/store/" : "/api/2/store/");
    }
    EXPECT_EQ(waitForReportsToEnd(kReports), std::vector<std::string>(kReports, kDropped));
}

}  // namespace
