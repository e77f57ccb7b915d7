#include "Lantrel/Helpers/PKGInstallerHelper.hpp"

#include <gtest/gtest.h>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/TransportError.hpp"
#include "tests/support/ProgramLog.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/unit/Lantrel/HelperProcess.hpp"

using tarn::test::HelperProcess;
using tarn::test::ProgramLog;
using tarn::test::thrownBy;
using Lines = std::vector<std::string>;

namespace {

class PKGInstallerHelperTest : public ::testing::Test {
  protected:
    Lines logged() const { return ProgramLog::instance().entriesSince(mark_); }

    std::size_t mark_ = ProgramLog::instance().mark();
};

}  // namespace

TEST_F(PKGInstallerHelperTest, TheDataGoesFirstAndTheReplyIsLoggedAndReturned) {
    for (bool reply : {true, false}) {
        SCOPED_TRACE(reply);
        HelperProcess helper({"--install-reply", reply ? "true" : "false"});
        std::size_t mark = ProgramLog::instance().mark();
        PKGInstallerHelper installer(std::make_shared<XPCClientHelper>());
        installer.sendPKGData("9f86d081", "/tmp/TarnwickDesktop.pkg");
        EXPECT_EQ(installer.installPkg(), reply);
        EXPECT_EQ(helper.handled(),
                  (Lines{"setChecksum 9f86d081", "setPKGLocation /tmp/TarnwickDesktop.pkg", "installPKG"}));
        EXPECT_EQ(ProgramLog::instance().entriesSince(mark),
                  Lines{std::string("INFO: Was PKG installed: ") + (reply ? "true" : "false")});
    }
}

TEST_F(PKGInstallerHelperTest, AFailedRequestStopsThereAndIsPassedOnWithoutAnEntry) {
    HelperProcess helper({"--install-reply", "check"});
    PKGInstallerHelper installer(std::make_shared<XPCClientHelper>());
    // The empty checksum is refused, so the path is never sent.
    auto refused =
        thrownBy<transport::TransportError>([&] { installer.sendPKGData("", "/tmp/TarnwickDesktop.pkg"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), transport::TransportError::Case::handlerError);
    EXPECT_EQ(helper.handled(), Lines{"setChecksum "});

    installer.sendPKGData("9f86d081", "/nonexistent/TarnwickDesktop.pkg");
    auto missing = thrownBy<XPCActionError>([&] { installer.installPkg(); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, XPCActionError::FileNotFoundError("PKG file does not exist at the location"));
    EXPECT_EQ(logged(), Lines{});
}
