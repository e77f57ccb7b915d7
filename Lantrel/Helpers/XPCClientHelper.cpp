#include "Lantrel/Helpers/XPCClientHelper.hpp"

#include "Common/XPCHelper.hpp"
#include "Lantrel/Helpers/HelperTool.hpp"

XPCClientHelper::XPCClientHelper()
    : client_(std::make_unique<transport::TransportClient>(kHelperToolLabel)) {}

XPCClientHelper::~XPCClientHelper() = default;

void XPCClientHelper::setChecksum(const std::string& checksum) {
    client_->send(XPCRoutes::setChecksum(), checksum);
}

void XPCClientHelper::setPKGLocation(const std::string& location) {
    client_->send(XPCRoutes::setPKGLocation(), location);
}

void XPCClientHelper::uninstall() {
    client_->send(XPCRoutes::uninstall());
}

bool XPCClientHelper::installPKG() {
    return client_->send(XPCRoutes::installPKG());
}
