#include "Lantrel/Helpers/AuthUtil.hpp"

#include <gtest/gtest.h>

#include "Lantrel/Helpers/AuthError.hpp"
#include "tests/support/BlessTestServer.hpp"
#include "tests/support/ProgramLog.hpp"
#include "tests/support/Thrown.hpp"

using platform::launchd::BlessReply;
using tarn::test::ProgramLog;
using tarn::test::thrownBy;
using Entries = std::vector<std::string>;

namespace {

// The platform as a test wants it: an authorization status forced, or a bless that fails without an
// error object, which the real stand-in never gives.
class ForcedAuthUtil : public AuthUtil {
  public:
    std::optional<platform::auth::OSStatus> forcedStatus;
    bool blessFailsWithoutError = false;

  protected:
    platform::auth::AuthorizationCreation createAuthorization() const override {
        if (forcedStatus) {
            return {*forcedStatus, nullptr};
        }
        return AuthUtil::createAuthorization();
    }
    platform::bless::BlessOutcome jobBless(
        const std::string& label, const platform::auth::AuthorizationRef& authorization) const override {
        if (blessFailsWithoutError) {
            return {false, std::nullopt};
        }
        return AuthUtil::jobBless(label, authorization);
    }
};

class AuthUtilTest : public ::testing::Test {
  protected:
    Entries logged() const { return ProgramLog::instance().entriesSince(mark_); }

    std::size_t mark_ = ProgramLog::instance().mark();
    tarn::test::BlessTestServer launchd;
};

}  // namespace

TEST_F(AuthUtilTest, ABlessAsksLaunchdForTheHelperAndLogsNothingWhenItSucceeds) {
    EXPECT_TRUE(AuthUtil().InstallHelperTool());
    auto received = launchd.received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].request);
    EXPECT_EQ(received[0].request->domain, "system");
    EXPECT_EQ(received[0].request->label, "tarnwick.Corvex");
    EXPECT_EQ(logged(), Entries{});
    // Every call makes an authorization of its own.
    EXPECT_TRUE(AuthUtil().InstallHelperTool());
    ASSERT_EQ(launchd.received().size(), 2u);
    EXPECT_NE(launchd.received()[1].request->authorization, received[0].request->authorization);
}

TEST_F(AuthUtilTest, TheBlessErrorsCodeChoosesTheCaseAndItsText) {
    struct Case {
        std::optional<std::string> answer;  // launchd's line; none: a failure without an error object
        AuthError::Case errorCase;
        const char* text;
    } cases[] = {
        {"error 2 The administrator denied the request", AuthError::Case::Unauthorized,
         "Authorization not acquired."},
        {"error 4 The helper does not satisfy the app's requirement", AuthError::Case::PlistError,
         "Plist signature is invalid"},
        {"error 8 The helper has no launchd list", AuthError::Case::BlessError,
         "Unable to install helper tool"},
        {"error 3 The app is not signed", AuthError::Case::BlessError, "Unable to install helper tool"},
        {std::nullopt, AuthError::Case::BlessError, "Unable to install helper tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("no error object"));
        ForcedAuthUtil util;
        util.blessFailsWithoutError = !c.answer;
        if (c.answer) {
            launchd.answerWithLine(*c.answer);
        }
        std::size_t mark = ProgramLog::instance().mark();
        auto error = thrownBy<AuthError>([&] { util.InstallHelperTool(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.errorCase);
        EXPECT_EQ(error->text(), c.text);
        EXPECT_EQ(ProgramLog::instance().entriesSince(mark), Entries{"ERROR: Couldn't start helper tool"});
    }
}

TEST_F(AuthUtilTest, AnAuthorizationThatCannotBeHadStopsBeforeTheBless) {
    for (platform::auth::OSStatus status :
         {platform::auth::status::canceled, platform::auth::status::internal}) {
        ForcedAuthUtil util;
        util.forcedStatus = status;
        std::size_t mark = ProgramLog::instance().mark();
        auto error = thrownBy<AuthError>([&] { util.InstallHelperTool(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AuthError::Case::Unauthorized);
        EXPECT_EQ(error->text(), "Authorization not acquired.");
        EXPECT_EQ(ProgramLog::instance().entriesSince(mark),
                  (Entries{"INFO: [SMJBS]: Authorization failed with status code " + std::to_string(status),
                           "ERROR: Couldn't start helper tool"}));
    }
    EXPECT_EQ(logged().front(), "INFO: [SMJBS]: Authorization failed with status code -60006");
    // A success without a reference is no authorization either, and is not logged as a status.
    ForcedAuthUtil util;
    util.forcedStatus = platform::auth::status::success;
    std::size_t mark = ProgramLog::instance().mark();
    auto error = thrownBy<AuthError>([&] { util.InstallHelperTool(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AuthError::Case::Unauthorized);
    EXPECT_EQ(ProgramLog::instance().entriesSince(mark), Entries{"ERROR: Couldn't start helper tool"});
    EXPECT_TRUE(launchd.received().empty());
}
