#pragma once

// The routes that the transport's test server serves beside the contract's own, and one it does not.

#include "Common/xpc/Route.hpp"

namespace tarn::test::transport_routes {

using ::transport::Route;
using ::transport::RouteNamespace;

// Sleeps for the server's --sleep-ms, then replies true.
inline const Route<void, bool>& sleep() {
    static const Route<void, bool> route(RouteNamespace::apiUser, {"tests", "sleep"});
    return route;
}
// Throws an exception that is no error of the system's own.
inline const Route<>& plainFailure() {
    static const Route<> route(RouteNamespace::apiUser, {"tests", "plainFailure"});
    return route;
}
// Registered nowhere.
inline const Route<>& notRegistered() {
    static const Route<> route(RouteNamespace::apiUser, {"tests", "notRegistered"});
    return route;
}

}  // namespace tarn::test::transport_routes
