#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.hpp"

namespace tarn::test {

// The update API and the download server on loopback, answering what the test last told them: the
// version record at /api/v1/updater/download/full-installer/macos, the package at /TarnwickDesktop.pkg
// with the checksum header given. Every request's path is recorded.
class LoopbackUpdateService {
  public:
    static constexpr const char* kVersionPath = "/api/v1/updater/download/full-installer/macos";
    static constexpr const char* kPackagePath = "/TarnwickDesktop.pkg";

    LoopbackUpdateService();

    void answerVersion(int status, std::string record);
    void servePackage(std::string package, std::string checksumHeader);
    std::string url(const std::string& path) const { return server_->url(path); }
    std::vector<std::string> requests() const;

  private:
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string record_, package_, checksumHeader_;
    std::vector<std::string> requests_;
    std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace tarn::test
