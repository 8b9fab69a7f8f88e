#include "access/camera_connector.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "http/sock_util2.h"
#include "http/tls_client.h"
#include "platform/unique_fd.h"

namespace vistrel {

namespace {

// A connection with its own TLS object (a fresh one per TCP connection, so no
// TLS state crosses from one to the next), freed under the run's lock. Reads
// go through a buffer: the answer's head is parsed a byte at a time, which
// would otherwise cost a wait and a read call per byte.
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
        if (readPos_ == readEnd_) {
            const int n = stream_.Recv(readBuffer_.data(), readBuffer_.size(), timeoutSec);
            if (n <= 0) {
                return n;
            }
            readPos_ = 0;
            readEnd_ = static_cast<size_t>(n);
        }
        const size_t take = std::min(length, readEnd_ - readPos_);
        std::memcpy(buffer, readBuffer_.data() + readPos_, take);
        readPos_ += take;
        return static_cast<int>(take);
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
    std::array<char, 4096> readBuffer_{};
    size_t readPos_ = 0;
    size_t readEnd_ = 0;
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
    // A request is written whole; a TLS request right after the handshake
    // must not wait for the acknowledgement of the handshake's last record.
    const int on = 1;
    ::setsockopt(sock.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
