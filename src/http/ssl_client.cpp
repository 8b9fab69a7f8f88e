/*
 * Runs one GET or upload per call against the endpoint stored by SetEndpoint. Each run resets the
 * decoder's body to a zeroed buffer and picks an opener: the one from SetOpener when set,
 * otherwise sockets carrying the TLS hooks when TLS is on. It then passes the encoder's user and
 * path plus a credential text to HttpGet or to the upload encoder's UploadVia. SetEndpoint drops
 * any TLS connection object, so OpenTls must follow it. Without an encoder and decoder, the runs
 * return false.
 */
#include "http/ssl_client.h"

#include "http/file_upload.h"
#include "http/http_request.h"

namespace vistrel {

bool SSLClient::SetEndpoint(const std::string& host, uint16_t port, int32_t timeoutSec,
                            bool useTls) {
    host_ = host;
    port_ = port;
    timeoutSec_ = timeoutSec;
    // Stored as 1 or 0, and every later check tests for exactly 1.
    useTls_ = useTls ? 1 : 0;
    tls_.reset();
    return true;
}

bool SSLClient::SetEncoder(std::shared_ptr<RequestEncoder> encoder) {
    encoder_ = std::move(encoder);
    return true;
}

bool SSLClient::SetDecoder(std::shared_ptr<ResponseDecoder> decoder) {
    decoder_ = std::move(decoder);
    return true;
}

int SSLClient::OpenTls() {
    if (useTls_ != 1) {
        return 0;
    }
    // TlsSetTimeout ignores a null connection, so setting the time-out before the null check is
    // harmless.
    tls_.reset(TlsNewConnection());
    TlsSetTimeout(tls_.get(), timeoutSec_);
    return tls_ ? 0 : -1;
}

void SSLClient::CloseTls() {
    tls_.reset();
}

std::string SSLClient::CredentialText(bool digest) const {
    // Without an encoder the password is empty.
    const std::string& password = encoder_ ? encoder_->password() : std::string();
    if (useTls_ == 1 && !password.empty()) {
        // Over TLS a non-empty password is tagged with its scheme; Digest with "pw" gives "d:pw".
        return (digest ? "d:" : "b:") + password;
    }
    // Plain HTTP sends the password as Basic; one that merely looks tagged
    // must still be sent whole.
    return UntaggedBasic(password);
}

bool SSLClient::Get(bool digest) {
    if (!encoder_ || !decoder_) {
        return false;
    }
    // The buffer holds kBodySize bytes, but HttpGet may write only kBodyLimit of them, so the last
    // two bytes stay zero and BodyText always ends in a NUL.
    char* body = decoder_->ResetBody(ResponseDecoder::kBodySize);
    // The opener keeps a pointer to this local hooks object, so both must outlive every stream
    // HttpGet opens, which holds until the call returns. With TLS off, the hooks are built but
    // never used.
    const SockHooks hooks = TlsHooks(tls_.get());
    SocketStreamOpener sockets(useTls_ == 1 ? &hooks : nullptr);
    HttpStreamOpener& opener = opener_ != nullptr ? *opener_ : sockets;
    const int n =
        HttpGet(opener, HttpTarget{host_, port_, "", 0}, encoder_->user(), CredentialText(digest),
                encoder_->path(), body, ResponseDecoder::kBodyLimit, timeoutSec_);
    // Success needs at least one byte written into the body.
    return n >= 1;
}

bool SSLClient::Upload(bool digest) {
    // Only an encoder whose dynamic type is FileUploadReqEnc can upload; any other gives false.
    auto* upload = dynamic_cast<FileUploadReqEnc*>(encoder_.get());
    if (upload == nullptr || !decoder_) {
        return false;
    }
    char* body = decoder_->ResetBody(ResponseDecoder::kBodySize);
    const SockHooks hooks = TlsHooks(tls_.get());
    SocketStreamOpener sockets(useTls_ == 1 ? &hooks : nullptr);
    HttpStreamOpener& opener = opener_ != nullptr ? *opener_ : sockets;
    // The result of UploadVia is returned as is.
    return upload->UploadVia(opener, HttpTarget{host_, port_, "", 0}, upload->path(),
                             upload->user(), CredentialText(digest), body,
                             ResponseDecoder::kBodyLimit, timeoutSec_);
}

bool SSLClient::GetWithBasic() {
    return Get(false);
}

bool SSLClient::GetWithDigest() {
    return Get(true);
}

bool SSLClient::UploadWithBasic() {
    return Upload(false);
}

bool SSLClient::UploadWithDigest() {
    return Upload(true);
}

}  // namespace vistrel
