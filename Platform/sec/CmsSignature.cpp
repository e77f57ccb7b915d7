/*
 * Signs content into a DER-encoded CMS message and verifies such messages, using OpenSSL. Signing
 * embeds both the content and the certificates, because verification takes them from the message
 * itself. Verification first proves that the signature matches the content and that the signer may
 * sign code, then separately tries to build a path to the given anchor. A message that passes only
 * the first part is still returned, described by its signer alone, so callers must look at the
 * anchored flag before relying on who signed.
 */
#include "Platform/sec/CmsSignature.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <memory>

#include "Platform/sec/SecError.hpp"

namespace platform::sec {
namespace {

struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    // Releases the stack and one reference to each certificate in it, so it suits only stacks that
    // own their elements.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Copies the bytes, since the memory belongs to the BIO and goes away with it.
std::string bioContents(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Reports the oldest queued OpenSSL error next to the reason, then empties the queue so that
// leftovers don't show up in a later failure.
[[noreturn]] void fail(const std::string& reason) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = reason;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += " (" + std::string(buffer) + ")";
    }
    throw SecError(status::internalError, text);
}

// Reads the first certificate of a PEM file; null stands for both a file that won't open and one
// without a certificate.
Owned<X509> loadCertificate(const std::string& path) {
    Owned<BIO> file(BIO_new_file(path.c_str(), "r"));
    return Owned<X509>(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

Owned<X509> requireCertificate(const std::string& path) {
    Owned<X509> certificate = loadCertificate(path);
    if (!certificate) {
        fail("Unable to read the certificate " + path);
    }
    return certificate;
}

Owned<EVP_PKEY> requireKey(const std::string& path) {
    Owned<BIO> file(BIO_new_file(path.c_str(), "r"));
    Owned<EVP_PKEY> key(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        fail("Unable to read the private key " + path);
    }
    return key;
}

// Gives a short name such as CN when one is wanted and known, otherwise the dotted number.
// OBJ_obj2txt returns the full length needed, so a result of 128 or more means the buffer holds a
// cut-off number, and the text becomes empty instead.
std::string objectText(const ASN1_OBJECT* object, bool preferShortName) {
    int nid = OBJ_obj2nid(object);
    if (preferShortName && nid != NID_undef) {
        return OBJ_nid2sn(nid);
    }
    char buffer[128];
    int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return length > 0 && static_cast<std::size_t>(length) < sizeof buffer ? std::string(buffer, length) : "";
}

CertificateInfo describe(X509* certificate) {
    CertificateInfo info;
    const X509_NAME* name = X509_get_subject_name(certificate);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        // A negative length means the conversion failed and allocated nothing; that entry is left
        // out. An attribute that occurs twice keeps both values, in certificate order.
        if (length >= 0) {
            info.subject[objectText(X509_NAME_ENTRY_get_object(entry), true)].emplace_back(
                reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
        }
    }
    for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
        info.extensionOids.insert(objectText(X509_EXTENSION_get_object(X509_get_ext(certificate, i)), false));
    }
    return info;
}

// The flag has to be tested as well: without an extended key usage extension OpenSSL reports every
// usage bit as set, and the certificate would pass for a code-signing one.
bool isCodeSigningCertificate(X509* certificate) {
    return (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) &&
           (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN);
}

// The verified path from the leaf to the anchor, or nothing when the chain does not reach it.
std::optional<std::vector<CertificateInfo>> anchoredChain(X509* leaf, STACK_OF(X509) * carried,
                                                          const std::string& anchorPath) {
    // The anchor is the only certificate put in the store, so the system's roots play no part; the
    // carried ones merely help to build the path. The context refers to the store and is declared
    // after it, so it is destroyed first.
    Owned<X509> anchor = loadCertificate(anchorPath);
    Owned<X509_STORE> store(X509_STORE_new());
    Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!anchor || !store || !context || X509_STORE_add_cert(store.get(), anchor.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf, carried) != 1 ||
        X509_verify_cert(context.get()) != 1) {
        return std::nullopt;
    }
    std::vector<CertificateInfo> chain;
    // The path is borrowed from the context and starts with the leaf, so it is turned into plain
    // descriptions before the context goes.
    STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(path); ++i) {
        chain.push_back(describe(sk_X509_value(path, i)));
    }
    return chain;
}

std::optional<CmsSignature::Verified> verifyMessage(std::string_view der, const std::string& anchorPath) {
    Owned<BIO> input(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
    Owned<CMS_ContentInfo> cms(input ? d2i_CMS_bio(input.get(), nullptr) : nullptr);
    // Accepts only signed data that carries its own plain content and has exactly one signer, so
    // there is no doubt about which certificate vouches for the content.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data ||
        sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        return std::nullopt;
    }
    Owned<BIO> content(BIO_new(BIO_s_mem()));
    // Checks the signature and digest but not the signer's chain, which is why no store is passed;
    // anchoredChain does that later. CMS_BINARY keeps the bytes from being converted as text.
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(),
                               CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return std::nullopt;
    }
    // CMS_verify has to run first, as it matches signers to their certificates. These certificates
    // still belong to the message, so only the stack itself is freed.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> signers(
        CMS_get0_signers(cms.get()), [](STACK_OF(X509) * p) { sk_X509_free(p); });
    X509* leaf = signers && sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (!leaf || !isCodeSigningCertificate(leaf)) {
        return std::nullopt;
    }
    CmsSignature::Verified verified;
    verified.content = bioContents(content.get());
    Owned<STACK_OF(X509)> carried(CMS_get1_certs(cms.get()));
    if (auto chain = anchoredChain(leaf, carried.get(), anchorPath)) {
        verified.certificates = std::move(*chain);
        verified.anchored = true;
    } else {
        verified.certificates = {describe(leaf)};
    }
    return verified;
}

}  // namespace

std::string CmsSignature::sign(std::string_view content, const SigningIdentity& identity) {
    Owned<X509> leaf = requireCertificate(identity.certificatePath);
    Owned<EVP_PKEY> key = requireKey(identity.privateKeyPath);
    if (X509_check_private_key(leaf.get(), key.get()) != 1) {
        fail("The private key " + identity.privateKeyPath + " does not belong to the certificate " +
             identity.certificatePath);
    }
    Owned<STACK_OF(X509)> chain(sk_X509_new_null());
    // The stack takes over each released certificate and frees it at the end; an unreadable path
    // throws before anything is signed.
    for (const auto& path : identity.chainPaths) {
        sk_X509_push(chain.get(), requireCertificate(path).release());
    }
    Owned<BIO> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // Without the detached flag the content goes into the message, which verifyMessage insists on.
    Owned<CMS_ContentInfo> cms(
        CMS_sign(leaf.get(), key.get(), chain.get(), data.get(), CMS_BINARY | CMS_NOSMIMECAP));
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        fail("Unable to create the signature");
    }
    return bioContents(out.get());
}

CertificateInfo CmsSignature::describeCertificate(const std::string& pemPath) {
    return describe(requireCertificate(pemPath).get());
}

std::optional<CmsSignature::Verified> CmsSignature::verify(std::string_view der,
                                                           const std::string& anchorPath) {
    auto verified = verifyMessage(der, anchorPath);
    // A failed verification leaves its reasons queued on this thread; they belong to no later call.
    ERR_clear_error();
    return verified;
}

}  // namespace platform::sec
