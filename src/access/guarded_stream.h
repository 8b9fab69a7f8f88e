#pragma once

// Bounds a whole exchange, not only each read: a camera that trickles one
// byte per read time-out would otherwise hold its row for ever. Reads wait in
// short slices so a stop reaches a request mid-read.

#include <chrono>
#include <memory>

#include "access/access_failure.h"
#include "http/http_stream.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"

namespace vistrel {

inline constexpr auto kReadSlice = std::chrono::seconds(1);

// What the streams of one request share: its deadline, its stop and the
// first reason it failed.
struct ExchangeGuard {
    Clock& clock;
    Clock::time_point deadline;
    const CancelToken* cancel = nullptr;
    AccessFailure failure = AccessFailure::kNone;

    // kNone while the exchange may go on.
    AccessFailure Check() const;
    void Note(AccessFailure reason) {
        if (failure == AccessFailure::kNone) {
            failure = reason;
        }
    }
};

class GuardedStream final : public HttpStream {
  public:
    GuardedStream(std::unique_ptr<HttpStream> inner, ExchangeGuard& guard)
        : inner_(std::move(inner)), guard_(guard) {}
    // A read time-out of timeoutSec is served as that many one-second slices.
    int Recv(void* buffer, size_t length, int timeoutSec) override;
    int SendAll(const void* buffer, size_t length) override;
    void Close() override { inner_->Close(); }

  private:
    std::unique_ptr<HttpStream> inner_;
    ExchangeGuard& guard_;
};

// Wraps every stream of another opener.
class GuardingOpener final : public HttpStreamOpener {
  public:
    GuardingOpener(HttpStreamOpener& inner, ExchangeGuard& guard) : inner_(inner), guard_(guard) {}
    std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port,
                                     int timeoutSec) override;

  private:
    HttpStreamOpener& inner_;
    ExchangeGuard& guard_;
};

}  // namespace vistrel
