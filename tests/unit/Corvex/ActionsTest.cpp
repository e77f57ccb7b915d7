#include "Corvex/Actions.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/RequestContext.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

using tarn::test::thrownBy;

TEST(ActionsTest, AnEmptyTextIsRefusedAndTheStoredValueKept) {
    Actions actions;
    actions.setChecksum("abc");
    actions.setPKGLocation("/Users/a/TarnwickDesktop.pkg");
    auto checksum = thrownBy<XPCActionError>([&] { actions.setChecksum(""); });
    auto location = thrownBy<XPCActionError>([&] { actions.setPKGLocation(""); });
    ASSERT_TRUE(checksum && location);
    EXPECT_EQ(*checksum, XPCActionError::MissingChecksum("Invalid checksum: empty"));
    EXPECT_EQ(*location, XPCActionError::MissingLocation("PKG location is empty"));
    EXPECT_EQ(actions.pkgExpectedChecksum(), "abc");
    EXPECT_EQ(actions.pkgLocation(), "/Users/a/TarnwickDesktop.pkg");
    // Stored as received: nothing is trimmed or checked.
    actions.setChecksum(" ABC \n");
    EXPECT_EQ(actions.pkgExpectedChecksum(), " ABC \n");
}

TEST(ActionsConcurrencyTest, OverlappingRequestsSeeWholeValues) {
    Actions actions;
    const std::string paths[] = {"/nonexistent/one.pkg", "/nonexistent/two.pkg"};
    std::vector<std::thread> handlers;
    for (int t = 0; t < 4; ++t) {
        handlers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The index alternates on each pass and differs between even and odd threads: at i
                // = 0, thread 0 takes one.pkg and thread 1 takes two.pkg.
                actions.setPKGLocation(paths[(t + i) % 2]);
                actions.setChecksum(std::string(64, t % 2 ? 'a' : 'b'));
                // No package at either path: the check fails before anything is copied or started.
                auto error = thrownBy<XPCActionError>([&] { actions.installPKG(); });
                EXPECT_TRUE(error && error->errorCase() == XPCActionError::Case::FileNotFoundError);
                std::string location = actions.pkgLocation();
                // Another thread may have stored its path since this one did, so either path is
                // right, but a mixture of both is not.
                EXPECT_TRUE(location == paths[0] || location == paths[1]) << location;
            }
        });
    }
    // The handlers use actions and paths by reference, so they must finish before these go out of
    // scope.
    for (auto& handler : handlers) {
        handler.join();
    }
}

// Outside a request the helper reads the package with its own rights; serving a client whose account is
// not known, it reads nothing.
TEST(ActionsTest, APackageIsReadForAClientOnlyWhenItsAccountIsKnown) {
    tarn::test::TempDir dir;
    tarn::test::writeFile(dir / "TarnwickDesktop.pkg", "package");
    Actions actions;
    actions.setPKGLocation((dir / "TarnwickDesktop.pkg").string());
    actions.setChecksum("not the digest");
    auto own = thrownBy<XPCActionError>([&] { actions.installPKG(); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->errorCase(), XPCActionError::Case::InvalidChecksum);

    transport::RequestContext unknownAccount{platform::xpc::PeerProcess()};
    transport::RequestContext::Scope serving(unknownAccount);
    auto refused = thrownBy<XPCActionError>([&] { actions.installPKG(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, XPCActionError::FileNotFoundError("PKG file does not exist at the location"));
}
