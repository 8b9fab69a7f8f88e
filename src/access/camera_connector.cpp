#include "access/camera_connector.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "http/sock_util2.h"
#include "http/tls_client.h"
#include "platform/unique_fd.h"

namespace vistrel {

namespace {

// A connection with its own TLS object (a fresh one per TCP connection, so no
// TLS state crosses from one to the next), freed under the run's lock.
class CameraStream final : public HttpStream {
  public:
    CameraStream(UniqueFd sock, TlsConnectionPtr tls, std::mutex& tlsLock)
        : tls_(std::move(tls)),
          hooks_(tls_ ? TlsHooks(tls_.get()) : SockHooks{}),
          stream_(sock.release(), tls_ ? &hooks_ : nullptr),
          tlsLock_(tlsLock) {}
    ~CameraStream() override {
        stream_.Close();
        std::lock_guard lock(tlsLock_);
        tls_.reset();
    }
    CameraStream(const CameraStream&) = delete;
    CameraStream& operator=(const CameraStream&) = delete;

    int Recv(void* buffer, size_t length, int timeoutSec) override {
        return stream_.Recv(buffer, length, timeoutSec);
    }
    int SendAll(const void* buffer, size_t length) override {
        return stream_.SendAll(buffer, length);
    }
    void Close() override { stream_.Close(); }

  private:
    TlsConnectionPtr tls_;
    SockHooks hooks_;
    SocketStream stream_;
    std::mutex& tlsLock_;
};

std::unique_ptr<HttpStream> Failed(ExchangeGuard& guard, AccessFailure reason,
                                   std::mutex& tlsLock) {
    guard.Note(reason);
    return std::make_unique<CameraStream>(UniqueFd(), nullptr, tlsLock);
}

AccessFailure ConnectFailure(int rc) {
    if (rc == kSockTimeout) {
        return AccessFailure::kTimedOut;
    }
    return errno == ECONNREFUSED ? AccessFailure::kConnectionRefused
                                 : AccessFailure::kConnectFailed;
}

}  // namespace

std::unique_ptr<HttpStream> CameraConnector::Open(const std::string& host, uint16_t port,
                                                  int timeoutSec) {
    if (const AccessFailure stop = guard_.Check(); stop != AccessFailure::kNone) {
        return Failed(guard_, stop, tlsLock_);
    }
    const std::optional<SockAddress> resolved = SockResolveStream(host.c_str(), port);
    if (!resolved) {
        return Failed(guard_, AccessFailure::kUnknownHost, tlsLock_);
    }
    UniqueFd sock(::socket(resolved->family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!sock) {
        return Failed(guard_, AccessFailure::kConnectFailed, tlsLock_);
    }
    const int rc =
        SockConnectTimeout(sock.get(), reinterpret_cast<const sockaddr*>(&resolved->address),
                           resolved->length, timeoutSec);
    if (rc != 0) {
        return Failed(guard_, ConnectFailure(rc), tlsLock_);
    }
    SockSetSendTimeout(sock.get(), timeoutSec);
    TlsConnectionPtr tls;
    if (useTls_) {
        {
            std::lock_guard lock(tlsLock_);
            tls.reset(TlsNewConnection());
        }
        if (!tls) {
            return Failed(guard_, AccessFailure::kTlsFailed, tlsLock_);
        }
        TlsSetTimeout(tls.get(), timeoutSec);
        if (TlsConnectHook(tls.get(), sock.get()) != 1) {
            {
                std::lock_guard lock(tlsLock_);
                tls.reset();
            }
            return Failed(guard_, AccessFailure::kTlsFailed, tlsLock_);
        }
    }
    return std::make_unique<CameraStream>(std::move(sock), std::move(tls), tlsLock_);
}

}  // namespace vistrel
