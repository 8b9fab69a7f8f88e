#pragma once

// Opens TCP connections to cameras, plain or TLS, and tells why one failed.

#include <mutex>

#include "access/guarded_stream.h"
#include "http/http_stream.h"

namespace vistrel {

class CameraConnector final : public HttpStreamOpener {
  public:
    // tlsLock serialises making and freeing TLS objects (one lock per feature run).
    CameraConnector(bool useTls, std::mutex& tlsLock, ExchangeGuard& guard)
        : useTls_(useTls), tlsLock_(tlsLock), guard_(guard) {}
    // Never null; a stream whose connection failed fails its first send, and
    // the reason is noted in the guard.
    std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port,
                                     int timeoutSec) override;

  private:
    bool useTls_;
    std::mutex& tlsLock_;
    ExchangeGuard& guard_;
};

}  // namespace vistrel
