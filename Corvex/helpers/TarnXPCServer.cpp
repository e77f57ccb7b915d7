/*
 * Builds the helper's XPC server, binds its routes to one shared Actions object and then serves on
 * the calling thread. Routes and error handler are in place before the server starts, so the first
 * request already finds them.
 */
#include "Corvex/helpers/TarnXPCServer.hpp"

#include "Common/Logger.hpp"
#include "Common/XPCHelper.hpp"
#include "Corvex/helpers/TarnXPCError.hpp"

namespace {

void logTransportError(const transport::TransportError& error) {
    // A client going away is the normal end of a connection.
    if (error.errorCase() == transport::TransportError::Case::connectionInvalid) {
        return;
    }
    logger().error("XPC server error: " + error.description());
}

}  // namespace

void TarnXPCServer::start() {
    auto actions = std::make_shared<Actions>("", "", 120);
    server = createServer(actions);
    // Null means that createServer has already logged the cause, so the error thrown here need not
    // carry it.
    if (!server) {
        throw TarnXPCError::createError();
    }
    server->startAndBlock();
}

std::shared_ptr<transport::TransportServer> TarnXPCServer::createServer(
    const std::shared_ptr<Actions>& actions) {
    std::shared_ptr<transport::TransportServer> made;
    try {
        auto requirement = transport::PeerRequirement::ofOwnTeam(transport::PeerRole::server);
        // Inside the try together with the requirement, so a failure of either is logged and gives
        // null.
        made = transport::TransportServer::create(TARN_HELPER_LABEL, std::move(requirement));
    } catch (const platform::Error& error) {
        logger().error("Creating XPC server error: " + error.localizedDescription());
        return nullptr;
    }
    // Each handler holds its own shared pointer, which keeps the state alive for as long as the
    // route exists.
    made->registerRoute(XPCRoutes::installPKG(), [actions] { return actions->installPKG(); });
    made->registerRoute(XPCRoutes::uninstall(), [actions] { actions->uninstall(); });
    made->registerRoute(XPCRoutes::setChecksum(),
                        [actions](const std::string& message) { actions->setChecksum(message); });
    made->registerRoute(XPCRoutes::setPKGLocation(),
                        [actions](const std::string& message) { actions->setPKGLocation(message); });
    made->setErrorHandler(logTransportError);
    return made;
}
