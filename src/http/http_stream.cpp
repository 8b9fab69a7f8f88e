/*
 * Adapts a socket descriptor and optional hooks to HttpStream. The opener connects and wraps the
 * result, and Close runs the hooks' shutdown before closing, then stores -1 so later calls do
 * nothing.
 */
#include "http/http_stream.h"

namespace vistrel {

int SocketStream::Recv(void* buffer, size_t length, int timeoutSec) {
    return SockRecvTimeout(sock_, buffer, length, 0, timeoutSec, hooks_);
}

int SocketStream::SendAll(const void* buffer, size_t length) {
    if (sock_ < 0) {
        return kSockFail;
    }
    return SockSendN(sock_, buffer, length, 0, hooks_);
}

void SocketStream::Close() {
    if (sock_ < 0) {
        return;
    }
    if (hooks_ != nullptr && hooks_->shutdown != nullptr) {
        hooks_->shutdown(hooks_->context);
    }
    SockClose(sock_);
    sock_ = -1;
}

std::unique_ptr<HttpStream> SocketStreamOpener::Open(const std::string& host, uint16_t port,
                                                     int timeoutSec) {
    // The stream is created even for a negative descriptor. Its SendAll then returns kSockFail,
    // which the callers' send checks handle.
    const int sock = SockConnect(-1, host.c_str(), port, timeoutSec, hooks_);
    return std::make_unique<SocketStream>(sock, hooks_);
}

}  // namespace vistrel
