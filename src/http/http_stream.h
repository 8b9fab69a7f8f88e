#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/sock_util2.h"

namespace vistrel {

// One open connection as the HTTP code sees it. The socket implementation
// (plain or through the TLS hooks) is used in production; tests script a
// MemoryStream so that framing and authentication run without sockets.
class HttpStream {
  public:
    virtual ~HttpStream() = default;
    // Bytes read (> 0), 0 when the peer closed, -1 on failure, -2 on time-out.
    virtual int Recv(void* buffer, size_t length, int timeoutSec) = 0;
    // The whole length, or -1.
    virtual int SendAll(const void* buffer, size_t length) = 0;
    // Orderly close; further calls fail.
    virtual void Close() = 0;
};

// Opens connections to a host and port; the Digest "200 OK" fallback and
// the requests themselves take their connections from here.
class HttpStreamOpener {
  public:
    virtual ~HttpStreamOpener() = default;
    // Never null; a stream whose connect failed fails its first send.
    virtual std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port,
                                             int timeoutSec) = 0;
};

class SocketStream final : public HttpStream {
  public:
    SocketStream(int sock, const SockHooks* hooks) : sock_(sock), hooks_(hooks) {}
    ~SocketStream() override { Close(); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    int Recv(void* buffer, size_t length, int timeoutSec) override;
    int SendAll(const void* buffer, size_t length) override;
    void Close() override;
    int sock() const { return sock_; }

  private:
    int sock_;
    const SockHooks* hooks_;
};

// Connects with SockConnect and routes I/O through the given hooks (none for
// plain HTTP). The hooks must outlive the streams.
class SocketStreamOpener final : public HttpStreamOpener {
  public:
    explicit SocketStreamOpener(const SockHooks* hooks = nullptr) : hooks_(hooks) {}
    std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port,
                                     int timeoutSec) override;

  private:
    const SockHooks* hooks_;
};

}  // namespace vistrel
