/*
 * Makes a root certificate and a loopback server certificate with OpenSSL, fresh for each
 * authority. The constructor generates both keys, signs the root with its own key, signs the
 * server certificate with the root's key, and writes the root as PEM into the temporary folder.
 * trustedBySessions shares one such authority across the program and announces its root file
 * through an environment variable. OpenSSL failures that are checked become exceptions through
 * check.
 */
#include "tests/support/TestCertificateAuthority.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Platform/net/URLSession.hpp"

namespace tarn::test {
namespace {

constexpr long kValiditySeconds = 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

}  // namespace

TestCertificateAuthority::Key TestCertificateAuthority::newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Builds and signs one certificate. A null issuer means self-signed: the subject's name then
// doubles as the issuer's, and the caller passes the certificate's own key as issuerKey.
TestCertificateAuthority::Certificate TestCertificateAuthority::newCertificate(
    const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
    const char* const (&extensions)[3][2]) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "allocation");
    X509* cert = certificate.get();
    // Shared by all authorities in the process, so certificates made one after the other get the
    // serials 1, 2, 3 and so on.
    static long serial = 1;
    // The field counts from zero: 2 stands for X.509 version 3, the version that allows
    // extensions.
    check(X509_set_version(cert, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Starting a minute in the past keeps a certificate valid for a peer whose clock runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    check(X509_set_pubkey(cert, subjectKey) == 1, "public key");
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The value "hash" for subjectKeyIdentifier is computed from the subject certificate in this
    // context, so the public key must be set before the extensions are made.
    X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    for (const auto& [extension, value] : extensions) {
        X509_EXTENSION* made = X509V3_EXT_conf(nullptr, &context, extension, value);
        check(made != nullptr && X509_add_ext(cert, made, -1) == 1, extension);
        // X509_add_ext stores a copy, so the original is still ours to free.
        X509_EXTENSION_free(made);
    }
    // The signature covers the other fields, so signing comes last. X509_sign returns the
    // signature's length, hence the test for a positive value.
    check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signature");
    return certificate;
}

// folder_ is declared before rootFile_ in the class, so the folder exists when the path is built
// from it.
TestCertificateAuthority::TestCertificateAuthority(const std::string& name)
    : rootFile_(folder_ / "root.pem"), rootKey_(newKey()), serverKey_(newKey()) {
    const char* const rootExtensions[3][2] = {{"basicConstraints", "critical,CA:TRUE"},
                                              {"keyUsage", "critical,keyCertSign,cRLSign"},
                                              {"subjectKeyIdentifier", "hash"}};
    root_ = newCertificate(name, rootKey_.get(), nullptr, rootKey_.get(), rootExtensions);
    const char* const serverExtensions[3][2] = {{"basicConstraints", "critical,CA:FALSE"},
                                                {"extendedKeyUsage", "serverAuth"},
                                                {"subjectAltName", "IP:127.0.0.1"}};
    serverCertificate_ =
        newCertificate("127.0.0.1", serverKey_.get(), root_.get(), rootKey_.get(), serverExtensions);

    FILE* file = std::fopen(rootFile_.c_str(), "w");
    check(file != nullptr, "root file");
    // The result is kept until after fclose, so the file is closed even when writing failed.
    bool written = PEM_write_X509(file, root_.get()) == 1;
    std::fclose(file);
    check(written, "root file");
}

const TestCertificateAuthority& TestCertificateAuthority::trustedBySessions() {
    // Being static, the authority keeps its folder, and with it the root file, until the program
    // exits.
    static const TestCertificateAuthority authority;
    // Set once and never unset: transfers on other threads read it when they start.
    static const bool trusted =
        setenv(platform::net::kExtraTrustFileVariable, authority.rootFile().c_str(), 1) == 0;
    check(trusted, "trust setting");
    return authority;
}

}  // namespace tarn::test
