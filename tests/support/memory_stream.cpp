/*
 * Implements the scripted stream and an opener that hands prepared streams to code under test.
 * Open wraps the next stream in a forwarder, so destroying the returned pointer leaves the test's
 * stream alive for inspection. Once the prepared streams run out, Open returns a stream whose
 * every call fails. Each Open call is logged as host:port, whether it succeeds or not.
 */
#include "memory_stream.h"

#include <cstring>

namespace vistrel {

namespace {

// Forwards to a stream that the opener keeps, so the test can read it later.
class BorrowedStream final : public HttpStream {
  public:
    explicit BorrowedStream(MemoryStream& inner) : inner_(inner) {}
    int Recv(void* buffer, size_t length, int timeoutSec) override {
        return inner_.Recv(buffer, length, timeoutSec);
    }
    int SendAll(const void* buffer, size_t length) override {
        return inner_.SendAll(buffer, length);
    }
    void Close() override { inner_.Close(); }

  private:
    MemoryStream& inner_;
};

// A stream whose connect failed.
class FailedStream final : public HttpStream {
  public:
    int Recv(void*, size_t, int) override { return -1; }
    int SendAll(const void*, size_t) override { return -1; }
    void Close() override {}
};

}  // namespace

MemoryStream::MemoryStream(std::string input, bool stayOpen) : stayOpen_(stayOpen) {
    // An empty segment in the queue means a time-out, so empty input queues nothing.
    if (!input.empty()) {
        input_.push_back(std::move(input));
    }
}

// The time-out argument is ignored. A read of 4 bytes from the segment "HTTP/1.1" returns "HTTP"
// and leaves "/1.1" at the front.
int MemoryStream::Recv(void* buffer, size_t length, int) {
    if (closed_) {
        return -1;
    }
    if (input_.empty()) {
        if (stayOpen_) {
            ++timeouts_;
            return kSockTimeout;
        }
        // Zero reports the peer's close.
        return 0;
    }
    std::string& front = input_.front();
    if (front.empty()) {
        input_.pop_front();
        ++timeouts_;
        return kSockTimeout;
    }
    const size_t n = front.size() < length ? front.size() : length;
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    if (front.empty()) {
        input_.pop_front();
    }
    return static_cast<int>(n);
}

int MemoryStream::SendAll(const void* buffer, size_t length) {
    // A send that would cross the limit fails as a whole and records nothing: with limit 10 and 8
    // bytes sent, a send of 3 returns -1.
    if (closed_ || sent_.size() + length > sendLimit_) {
        return -1;
    }
    sent_.append(static_cast<const char*>(buffer), length);
    sendSizes_.push_back(length);
    return static_cast<int>(length);
}

size_t MemoryStream::unread() const {
    size_t n = 0;
    for (const std::string& s : input_) {
        n += s.size();
    }
    return n;
}

MemoryStream& MemoryStreamOpener::Add(std::string input, bool stayOpen) {
    // Each stream is held by a unique_ptr, so the returned reference stays valid as the vector
    // grows.
    streams_.push_back(std::make_unique<MemoryStream>(std::move(input), stayOpen));
    return *streams_.back();
}

std::unique_ptr<HttpStream> MemoryStreamOpener::Open(const std::string& host, uint16_t port, int) {
    // Logged before the check, so a failed open is listed too, while next_ advances only when a
    // stream is handed out.
    targets_.push_back(host + ":" + std::to_string(port));
    if (next_ >= streams_.size()) {
        return std::make_unique<FailedStream>();
    }
    return std::make_unique<BorrowedStream>(*streams_[next_++]);
}

}  // namespace vistrel
