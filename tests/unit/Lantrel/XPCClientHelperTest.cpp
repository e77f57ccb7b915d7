#include "Lantrel/Helpers/XPCClientHelper.hpp"

#include <gtest/gtest.h>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/TransportError.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/unit/Lantrel/HelperProcess.hpp"

using tarn::test::HelperProcess;
using tarn::test::thrownBy;
using transport::TransportError;
using Lines = std::vector<std::string>;

TEST(XPCClientHelperTest, EachRouteReachesTheHelperInTurnAndUninstallEndsIt) {
    // Made before anything serves: making the client connects nothing.
    XPCClientHelper client;
    HelperProcess helper;
    client.setChecksum("9f86d081");
    client.setPKGLocation("/Users/me/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg");
    EXPECT_TRUE(client.installPKG());
    // The helper ends its process while it handles the request: a connection error, never an answer.
    auto gone = thrownBy<TransportError>([&] { client.uninstall(); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->errorCase(), TransportError::Case::connectionInterrupted) << gone->description();
    EXPECT_EQ(helper.handled(),
              (Lines{"setChecksum 9f86d081",
                     "setPKGLocation /Users/me/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg",
                     "installPKG", "uninstall"}));
}

TEST(XPCClientHelperTest, TheHelpersFailuresReachTheCallerAsTheRouteDeclaresThem) {
    HelperProcess helper;
    XPCClientHelper client;
    // "installPKG" declares the helper's error type: the error itself.
    auto installFailure = thrownBy<XPCActionError>([&] { client.installPKG(); });
    ASSERT_TRUE(installFailure);
    EXPECT_EQ(*installFailure,
              XPCActionError::InstallPKGError("Installation failed", "installer: no checksum was set"));
    // "setChecksum" declares none: the handler failure, carried by the transport's error.
    auto refused = thrownBy<TransportError>([&] { client.setChecksum(""); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), TransportError::Case::handlerError);
    ASSERT_TRUE(refused->handlerFailure());
    EXPECT_EQ(refused->handlerFailure()->errorTypeName(), "XPCActionError");
    EXPECT_EQ(helper.handled(), (Lines{"installPKG", "setChecksum "}));
}

TEST(XPCClientHelperTest, AHelperOfAnotherTeamFailsEveryRequestWithoutHearingIt) {
    HelperProcess helper({}, HelperProcess::Team::other);
    XPCClientHelper client;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto insecure = thrownBy<TransportError>([&] { client.setChecksum("9f86d081"); });
        ASSERT_TRUE(insecure);
        EXPECT_EQ(insecure->errorCase(), TransportError::Case::insecure);
    }
    EXPECT_EQ(helper.handled(), Lines{});
}
