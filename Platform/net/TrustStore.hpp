#pragma once

#include <string>

#include <openssl/x509.h>

namespace platform::net {

// The certificates that TLS connections trust: the system's roots, and those of the extra trust file
// when the setting names one. Reading the system's bundle costs more than a whole loopback request,
// so each combination is read once and then shared by every connection of the process; a trust file
// that changes on disk is read again.
class TrustStore {
  public:
    // The store for the given extra trust file ("" for none), owned by the process and never freed;
    // nullptr when that file cannot be read or holds no certificate.
    static X509_STORE* forExtraFile(const std::string& extraTrustFile);
};

}  // namespace platform::net
