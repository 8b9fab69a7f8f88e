#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/http_stream.h"
#include "http/request_encoder.h"
#include "http/response_decoder.h"
#include "http/tls_client.h"

namespace vistrel {

// Runs one request (a GET or a multipart upload, Basic or Digest) against one
// camera, plain or over TLS, and leaves the whole answer in the decoder's
// body buffer. Made for one request and used by one thread.
class SSLClient {
  public:
    SSLClient() = default;
    SSLClient(const SSLClient&) = delete;
    SSLClient& operator=(const SSLClient&) = delete;
    virtual ~SSLClient() = default;

    bool SetEndpoint(const std::string& host, uint16_t port, int32_t timeoutSec, bool useTls);
    bool SetEncoder(std::shared_ptr<RequestEncoder> encoder);
    bool SetDecoder(std::shared_ptr<ResponseDecoder> decoder);
    // Connections come from here instead of sockets (tests).
    void SetOpener(HttpStreamOpener* opener) { opener_ = opener; }

    // Makes the TLS connection object when TLS is used; call under the
    // caller's TLS lock. 0, or -1 when it cannot be made.
    int OpenTls();
    void CloseTls();

    bool GetWithBasic();
    bool GetWithDigest();
    bool UploadWithBasic();
    bool UploadWithDigest();

    // What the runs send as the password argument.
    std::string CredentialText(bool digest) const;

  private:
    bool Get(bool digest);
    bool Upload(bool digest);

    std::string host_;
    uint16_t port_ = 0;
    int32_t timeoutSec_ = 0;
    uint16_t useTls_ = 0;
    TlsConnectionPtr tls_;
    std::shared_ptr<RequestEncoder> encoder_;
    std::shared_ptr<ResponseDecoder> decoder_;
    HttpStreamOpener* opener_ = nullptr;
};

}  // namespace vistrel
