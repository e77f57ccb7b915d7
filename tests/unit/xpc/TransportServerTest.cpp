/*
 * Checks the registration rules of a server: a route can be taken once, and registration ends when
 * start is called. Breaking either rule throws std::logic_error at the call.
 */
#include "Common/xpc/TransportServer.hpp"

#include "Common/XPCHelper.hpp"
#include "tests/support/XpcTestService.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using transport::PeerRequirement;
using transport::PeerRole;
using transport::TransportServer;

TEST(TransportServerTest, ARouteRegisteredTwiceOrAfterStartIsAProgrammingFault) {
    tarn::test::TestRendezvous rendezvous;
    auto server = TransportServer::create("tarn.test.routes",
                                          PeerRequirement::ofTeam(std::string("TEAM"), PeerRole::server));
    // The server's own route is taken already.
    EXPECT_THROW(server->registerRoute(transport::noopRoute(), [] {}), std::logic_error);
    server->registerRoute(XPCRoutes::installPKG(), [] { return true; });
    // Routes are the same by namespace and path alone.
    transport::Route<std::string, bool> sameRoute(transport::RouteNamespace::apiUser, {"installPKG"});
    EXPECT_THROW(server->registerRoute(sameRoute, [](const std::string&) { return true; }), std::logic_error);
    server->start();
    // This route was not registered before, so the exception can't come from a duplicate; it shows
    // that start closed the route table.
    EXPECT_THROW(server->registerRoute(XPCRoutes::uninstall(), [] {}), std::logic_error);
}
