#pragma once

#include <memory>
#include <string>

#include "Lantrel/Helpers/XPCClientHelper.hpp"

// The requests of the installation step, in their order: the expected checksum and the package's path,
// then the installation itself. Each is awaited before the next is sent.
class PKGInstallerHelper {
  public:
    explicit PKGInstallerHelper(std::shared_ptr<XPCClientHelper> xpcClient);
    virtual ~PKGInstallerHelper() = default;

    // "setChecksum", then "setPKGLocation"; a failure of the first means the path is not sent.
    virtual void sendPKGData(const std::string& pkgChecksum, const std::string& pkgLocation);
    // "installPKG"; its reply is logged ("Was PKG installed: true") and returned. A failure is passed on
    // unchanged, without a log entry.
    virtual bool installPkg();

  private:
    std::shared_ptr<XPCClientHelper> client;
};
