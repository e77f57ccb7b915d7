#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/TempDir.hpp"

namespace tarn::test {

// A throwaway certificate authority for TLS servers on loopback: a root certificate, written as a PEM
// file for a client's trust setting, and a server certificate for 127.0.0.1 signed by it.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& name = "Tarn Test Root");

    const std::filesystem::path& rootFile() const { return rootFile_; }
    // Owned by the authority; servers take their own references.
    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

    // The authority whose root the URL session trusts for the rest of the test program (through the
    // session's extra trust file setting), made on the first call.
    static const TestCertificateAuthority& trustedBySessions();

  private:
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct FreeCertificate {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
    using Certificate = std::unique_ptr<X509, FreeCertificate>;

    static Key newKey();
    static Certificate newCertificate(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer,
                                      EVP_PKEY* issuerKey, const char* const (&extensions)[3][2]);

    TempDir folder_{"tarn-ca"};
    std::filesystem::path rootFile_;
    Key rootKey_;
    Certificate root_;
    Key serverKey_;
    Certificate serverCertificate_;
};

}  // namespace tarn::test
