#include "Common/xpc/Route.hpp"

namespace transport {

const Route<>& noopRoute() {
    static const Route<> route(RouteNamespace::packageInternal, {"noop"});
    return route;
}

}  // namespace transport
