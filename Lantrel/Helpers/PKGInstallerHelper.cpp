#include "Lantrel/Helpers/PKGInstallerHelper.hpp"

#include "Common/Logger.hpp"

PKGInstallerHelper::PKGInstallerHelper(std::shared_ptr<XPCClientHelper> xpcClient)
    : client(std::move(xpcClient)) {}

void PKGInstallerHelper::sendPKGData(const std::string& pkgChecksum, const std::string& pkgLocation) {
    client->setChecksum(pkgChecksum);
    client->setPKGLocation(pkgLocation);
}

bool PKGInstallerHelper::installPkg() {
    bool installed = client->installPKG();
    logger().info(std::string("Was PKG installed: ") + (installed ? "true" : "false"));
    return installed;
}
