#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace vistrel::camsim {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context with a self-signed certificate made now, valid from
// notBeforeSec to notAfterSec relative to now. Accepts TLS 1.0 and up, as
// the cameras do. Null on failure.
SslCtxPtr MakeCamWebTlsContext(long notBeforeSec = -86400, long notAfterSec = 86400L * 365);

// Writes such a certificate and its key as PEM files (for other servers).
bool WriteSelfSignedPemFiles(const std::string& certPath, const std::string& keyPath,
                             long notBeforeSec, long notAfterSec);

}  // namespace vistrel::camsim
