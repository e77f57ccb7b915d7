#pragma once

#include <string>

#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// The process's proxy settings under the test's control while the object lives: the four proxy
// environment variables start unset, and "networksetup" on PATH is the fixture, which answers every
// query as for a network service that does not exist until an output is given for it.
class ProxyEnvironment {
public:
    ProxyEnvironment();

    ProxyEnvironment& set(const std::string& variable, const std::string& value);
    // The output of "networksetup -QUERY SERVICE", for example ("getwebproxy", "Wi-Fi", "Enabled: Yes\n").
    ProxyEnvironment& systemOutput(const std::string& query, const std::string& service,
                                   const std::string& output);

private:
    ScopedEnv env_;
    TempDir outputs_{"tarn-networksetup"};
};

}  // namespace tarn::test
