// The client side of a bless: the request and answer lines of launchd's bless socket, the authorization
// that goes with a request, and jobBless against a test's own bless socket.
#include "Platform/bless/JobBless.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/launchd/BlessChannel.hpp"
#include "tests/support/BlessTestServer.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

using platform::auth::AuthorizationRef;
using platform::bless::jobBless;
using platform::bless::kSMDomainSystemLaunchd;
using platform::launchd::BlessErrorCode;
using platform::launchd::BlessReply;
using platform::launchd::BlessRequest;

namespace {

const std::string kToken(64, 'a');

AuthorizationRef newAuthorization() {
    auto created = platform::auth::createAuthorization();
    EXPECT_EQ(created.status, platform::auth::status::success);
    return created.authorization;
}

}  // namespace

TEST(JobBlessTest, RequestsAndAnswersAreOneLineEach) {
    BlessRequest request{"system", "tarnwick.Corvex", kToken};
    EXPECT_EQ(request.encode(), "bless system tarnwick.Corvex " + kToken + "\n");
    EXPECT_EQ(BlessRequest::decode(request.encode()), request);

    EXPECT_EQ(BlessReply{}.encode(), "ok\n");
    EXPECT_EQ(BlessReply::decode("ok"), BlessReply{});
    BlessReply denied = BlessReply::failure(BlessErrorCode::approvalDenied, "The administrator said no");
    EXPECT_EQ(denied.encode(), "error 2 The administrator said no\n");
    EXPECT_EQ(BlessReply::decode(denied.encode()), denied);
    // A message never breaks the framing; a code launchd adds later still reads as a failure.
    EXPECT_EQ((BlessReply{10, "two\nlines"}.encode()), "error 10 two lines\n");
    EXPECT_EQ(BlessReply::decode("error 42"), (BlessReply{42, ""}));
}

TEST(JobBlessTest, MalformedLinesAreNoRequestsOrAnswers) {
    const std::string requests[] = {
        "",
        "bless system tarnwick.Corvex",                       // no authorization
        "bless system tarnwick.Corvex " + kToken + " extra",  // a word too many
        "bless  system tarnwick.Corvex " + kToken,            // an empty word
        "load system tarnwick.Corvex " + kToken,              // another verb
        "bless system ../../etc/x " + kToken,                 // a label that is a path
        "bless system .. " + kToken,
        "bless system tarn\twick " + kToken,                     // a control byte in the label
        "bless system tarnwick.Corvex " + std::string(64, 'A'),  // upper-case digits
        "bless system tarnwick.Corvex " + std::string(63, 'a'),
        "bless system " + std::string(5000, 'l') + " " + kToken,
    };
    for (const auto& line : requests) {
        EXPECT_FALSE(BlessRequest::decode(line)) << line.substr(0, 60);
    }
    for (const char* line : {"", "okay", "error", "error 0 fine", "error -2 no", "error x no",
                             "error 1234567890 long", "error  2 gap"}) {
        EXPECT_FALSE(BlessReply::decode(line)) << line;
    }
}

TEST(JobBlessTest, EveryAuthorizationIsAFreshTokenMadeWithoutAsking) {
    AuthorizationRef first = newAuthorization();
    AuthorizationRef second = newAuthorization();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(BlessRequest({"system", "x", first->externalForm()}).isWellFormed()) << first->externalForm();
    EXPECT_NE(first->externalForm(), second->externalForm());
}

TEST(JobBlessTest, AskAsThisProcessAndHandOnLaunchdsAnswer) {
    tarn::test::BlessTestServer launchd;
    AuthorizationRef authorization = newAuthorization();

    platform::bless::BlessOutcome blessed =
        jobBless(kSMDomainSystemLaunchd, "tarnwick.Corvex", authorization);
    EXPECT_TRUE(blessed.blessed);
    EXPECT_FALSE(blessed.error);
    auto received = launchd.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].request,
              (BlessRequest{"system", "tarnwick.Corvex", authorization->externalForm()}));
    // launchd can take the requester from the connection: this very process.
    EXPECT_EQ(received[0].peer, ::getpid());

    launchd.answer(BlessReply::failure(BlessErrorCode::requirementsNotSatisfied,
                                       "The helper fails the app's requirement"));
    platform::bless::BlessOutcome refused =
        jobBless(kSMDomainSystemLaunchd, "tarnwick.Corvex", authorization);
    EXPECT_FALSE(refused.blessed);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), 4);
    EXPECT_EQ(refused.error->domain(), platform::bless::kBlessErrorDomain);
    EXPECT_EQ(refused.error->localizedDescription(), "The helper fails the app's requirement");
}

TEST(JobBlessTest, WhatCannotBeAskedOrAnsweredFailsWithItsCode) {
    tarn::test::BlessTestServer launchd;
    AuthorizationRef authorization = newAuthorization();
    struct Case {
        const char* what;
        std::string label;
        AuthorizationRef authorization;
        std::optional<std::string> answer;  // none: launchd closes without answering
        long code;
        std::size_t requestsSent;
    } cases[] = {
        {"no authorization", "tarnwick.Corvex", nullptr, "ok", 2, 0},
        {"a label that is a path", "../tarnwick.Corvex", authorization, "ok", 6, 0},
        {"a label with a space", "tarnwick Corvex", authorization, "ok", 6, 0},
        {"launchd closes without answering", "tarnwick.Corvex", authorization, std::nullopt, 1, 1},
        {"launchd answers nonsense", "tarnwick.Corvex", authorization, "fine", 1, 1},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launchd.answerWithLine(c.answer);
        auto outcome = jobBless(kSMDomainSystemLaunchd, c.label, c.authorization);
        EXPECT_FALSE(outcome.blessed);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.code) << outcome.error->description();
        sent += c.requestsSent;
        EXPECT_EQ(launchd.received().size(), sent);
    }
}

TEST(JobBlessTest, WithoutLaunchdTheBlessFailsAsAnInternalFailure) {
    tarn::test::TempDir empty{"tarn-no-launchd"};
    tarn::test::ScopedEnv env;
    env.set(platform::launchd::kBlessFolderVariable, empty.path().string());
    auto outcome = jobBless(kSMDomainSystemLaunchd, "tarnwick.Corvex", newAuthorization());
    EXPECT_FALSE(outcome.blessed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 1);
    EXPECT_EQ(outcome.error->localizedDescription().rfind("Cannot reach launchd: ", 0), 0u)
        << outcome.error->localizedDescription();
}
