#pragma once

#include <memory>
#include <string>

#include "Common/xpc/TransportClient.hpp"

// The app's end of the contract with the privileged helper: one call per route, each sent on the
// transport client of the helper's Mach service and awaited until the helper has handled it. Failures
// reach the caller unchanged: a TransportError, or an XPCActionError of "installPKG". Nothing here logs,
// retries or reconnects by itself.
class XPCClientHelper {
  public:
    // The client for the helper's Mach service, with the requirement that the helper be signed by this
    // program's team. Connects to nothing: the first request does.
    XPCClientHelper();
    virtual ~XPCClientHelper();
    XPCClientHelper(const XPCClientHelper&) = delete;
    XPCClientHelper& operator=(const XPCClientHelper&) = delete;

    transport::TransportClient& client() const { return *client_; }
    void setClient(std::unique_ptr<transport::TransportClient> client) { client_ = std::move(client); }

    virtual void setChecksum(const std::string& checksum);
    virtual void setPKGLocation(const std::string& location);
    // The helper ends its process while it handles this, so it normally fails with a connection error.
    virtual void uninstall();
    virtual bool installPKG();

  private:
    std::unique_ptr<transport::TransportClient> client_;
};
