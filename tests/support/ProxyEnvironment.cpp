/*
 * Controls the proxy settings a test sees, through environment variables and through files that
 * hold the answers of the networksetup fixture.
 */
#include "tests/support/ProxyEnvironment.hpp"

#include <cstdlib>

namespace tarn::test {

ProxyEnvironment::ProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        env_.unset(name);
    }
    const char* path = std::getenv("PATH");
    // The fixture folder comes first so that its networksetup wins the lookup, while other
    // commands are still found further along.
    env_.set("PATH", std::string(TARN_FIXTURES_DIR) + "/networksetup:" + (path ? path : "/usr/bin:/bin"));
    env_.set("NETWORKSETUP_FIXTURE_DIR", outputs_.path().string());
}

ProxyEnvironment& ProxyEnvironment::set(const std::string& variable, const std::string& value) {
    env_.set(variable, value);
    return *this;
}

ProxyEnvironment& ProxyEnvironment::systemOutput(const std::string& query, const std::string& service,
                                                 const std::string& output) {
    // Query and service form the file name, for example "getwebproxy-Wi-Fi".
    writeFile(outputs_ / (query + "-" + service), output);
    return *this;
}

}  // namespace tarn::test
