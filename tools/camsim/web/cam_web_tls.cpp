/*
 * Makes self-signed P-256 certificates for the simulated camera's HTTPS server, either loaded into
 * an OpenSSL server context or written out as PEM files. Both public functions share
 * MakeCertificate, so a context and a pair of files hold the same kind of certificate, each with a
 * fresh key, serial 1 and subject and issuer "CN=camsim".
 */
#include "cam_web_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace vistrel::camsim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Fills key and cert in place; on false they may hold half-built objects, which both callers
// simply discard.
bool MakeCertificate(long notBeforeSec, long notAfterSec, std::unique_ptr<EVP_PKEY, KeyFree>& key,
                     std::unique_ptr<X509, CertFree>& cert) {
    key.reset(EVP_EC_gen("P-256"));
    cert.reset(X509_new());
    if (!key || !cert) {
        return false;
    }
    // The value is zero-based, so 2 marks an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both bounds are offsets in seconds from the current time, e.g. the defaults -86400 and
    // 86400*365 give a window from one day ago to one year ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeSec);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterSec);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("camsim"), -1, -1, 0);
    // Using the subject as issuer is what makes the certificate self-signed, and signing with its
    // own key matches.
    X509_set_issuer_name(cert.get(), name);
    return X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
}

}  // namespace

SslCtxPtr MakeCamWebTlsContext(long notBeforeSec, long notAfterSec) {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, CertFree> cert;
    if (!MakeCertificate(notBeforeSec, notAfterSec, key, cert)) {
        return nullptr;
    }
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) {
        return nullptr;
    }
    // Level 0 together with a TLS 1.0 minimum lets the oldest clients the cameras accept complete
    // a handshake.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
    // Clients that send many small records (1024-byte upload blocks) cost one
    // read per record instead of two.
    SSL_CTX_set_read_ahead(ctx.get(), 1);
    if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
        return nullptr;
    }
    return ctx;
}

bool WriteSelfSignedPemFiles(const std::string& certPath, const std::string& keyPath,
                             long notBeforeSec, long notAfterSec) {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, CertFree> cert;
    if (!MakeCertificate(notBeforeSec, notAfterSec, key, cert)) {
        return false;
    }
    // Both files are opened before either write, so a failed open of the key path can still leave
    // an empty certificate file.
    std::unique_ptr<FILE, FileClose> c(std::fopen(certPath.c_str(), "w"));
    std::unique_ptr<FILE, FileClose> k(std::fopen(keyPath.c_str(), "w"));
    return c && k && PEM_write_X509(c.get(), cert.get()) == 1 &&
           PEM_write_PrivateKey(k.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace vistrel::camsim
