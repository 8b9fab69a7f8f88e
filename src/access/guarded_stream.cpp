/*
 * Puts one deadline and one stop over every read and send of an exchange. Check reports a cancel
 * before a time-out. The streams record the first reason through Note, which the exchange reads
 * after a failed send or read. GuardingOpener wraps each stream its inner opener makes, so all
 * streams of one request share the same guard.
 */
#include "access/guarded_stream.h"

#include "http/sock_util2.h"

namespace vistrel {

AccessFailure ExchangeGuard::Check() const {
    if (cancel != nullptr && cancel->Cancelled()) {
        return AccessFailure::kCancelled;
    }
    if (clock.Now() >= deadline) {
        return AccessFailure::kTimedOut;
    }
    return AccessFailure::kNone;
}

// Example: timeoutSec 3 gives at most three one-second inner reads, with the guard checked before
// each; after the third time-out, waited is 3 and the time-out is returned. With timeoutSec 0 or
// less, the inner read waits 0 and the loop returns after one try. A stop becomes kSockTimeout for
// the deadline and kSockFail for a cancel.
int GuardedStream::Recv(void* buffer, size_t length, int timeoutSec) {
    const int slice = static_cast<int>(kReadSlice.count());
    for (int waited = 0;;) {
        if (const AccessFailure stop = guard_.Check(); stop != AccessFailure::kNone) {
            guard_.Note(stop);
            return stop == AccessFailure::kTimedOut ? kSockTimeout : kSockFail;
        }
        const int n = inner_->Recv(buffer, length, timeoutSec > 0 ? slice : 0);
        waited += slice;
        if (n != kSockTimeout) {
            return n;
        }
        if (waited >= timeoutSec) {
            guard_.Note(AccessFailure::kTimedOut);
            return n;
        }
    }
}

int GuardedStream::SendAll(const void* buffer, size_t length) {
    // The guard is checked once before the whole send; once begun, the send runs under the inner
    // stream's own limits.
    if (const AccessFailure stop = guard_.Check(); stop != AccessFailure::kNone) {
        guard_.Note(stop);
        return kSockFail;
    }
    return inner_->SendAll(buffer, length);
}

std::unique_ptr<HttpStream> GuardingOpener::Open(const std::string& host, uint16_t port,
                                                 int timeoutSec) {
    return std::make_unique<GuardedStream>(inner_.Open(host, port, timeoutSec), guard_);
}

}  // namespace vistrel
