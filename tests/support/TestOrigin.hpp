#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.hpp"

namespace tarn::test {

// The body that TestOrigin serves for "/file?size=N": N bytes of a repeating alphabet.
std::string patternBody(std::size_t size);

// A loopback origin server for the request layer's tests:
//  - GET or POST "/echo": 200 with "METHOD via=VIA" (VIA the proxy's "Via" header, empty when direct);
//  - GET or POST "/file?size=N[&checksum=C][&status=S][&header=H]": patternBody(N) with a stated
//    length, the header "x-amz-meta-checksum: C" (C defaults to "the-checksum"; H names the header
//    otherwise, "none" leaves it out) and status S (default 200);
//  - GET "/chunked": "abc" without a stated length, with the checksum header;
//  - GET "/status?code=S&body=B": status S with the body B;
//  - GET "/redirect?code=S": status S with an empty "Location" and no body.
// Every request is remembered as "METHOD PATH via=VIA".
class TestOrigin {
  public:
    TestOrigin();

    std::string url(const std::string& path) const { return server_->url(path); }
    int port() const { return server_->port(); }
    std::vector<std::string> requests() const;

  private:
    void remember(const httplib::Request& req);

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace tarn::test
