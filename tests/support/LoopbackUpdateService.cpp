#include "tests/support/LoopbackUpdateService.hpp"

namespace tarn::test {

LoopbackUpdateService::LoopbackUpdateService() {
    server_ = std::make_unique<LoopbackHttpServer>([this](httplib::Server& s) {
        s.Get(kVersionPath, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req.path);
            res.status = status_;
            res.set_content(record_, "application/json");
        });
        s.Get(kPackagePath, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req.path);
            res.set_header("x-amz-meta-checksum", checksumHeader_);
            res.set_content(package_, "application/octet-stream");
        });
    });
}

void LoopbackUpdateService::answerVersion(int status, std::string record) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    record_ = std::move(record);
}

void LoopbackUpdateService::servePackage(std::string package, std::string checksumHeader) {
    std::lock_guard<std::mutex> lock(mutex_);
    package_ = std::move(package);
    checksumHeader_ = std::move(checksumHeader);
}

std::vector<std::string> LoopbackUpdateService::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace tarn::test
