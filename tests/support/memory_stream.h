#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "http/http_stream.h"

namespace vistrel {

// A scripted connection: each Recv hands out at most one queued segment (so a
// test decides where reads split), then either reports the peer's close or,
// when the peer "stays open", a time-out. Everything sent is recorded, one
// entry per SendAll call.
class MemoryStream final : public HttpStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::string input, bool stayOpen = false);

    // Segments are delivered in order; an empty segment stands for one wait
    // that times out.
    void Push(std::string segment) { input_.push_back(std::move(segment)); }
    void PushTimeout() { input_.emplace_back(); }
    void SetStayOpen(bool stayOpen) { stayOpen_ = stayOpen; }
    // Sends fail once this many bytes were accepted.
    void FailSendsAfter(size_t bytes) { sendLimit_ = bytes; }

    int Recv(void* buffer, size_t length, int timeoutSec) override;
    int SendAll(const void* buffer, size_t length) override;
    void Close() override { closed_ = true; }

    const std::string& sent() const { return sent_; }
    const std::vector<size_t>& sendSizes() const { return sendSizes_; }
    bool closed() const { return closed_; }
    int timeoutsSeen() const { return timeouts_; }
    size_t unread() const;

  private:
    std::deque<std::string> input_;
    bool stayOpen_ = false;
    bool closed_ = false;
    int timeouts_ = 0;
    size_t sendLimit_ = static_cast<size_t>(-1);
    std::string sent_;
    std::vector<size_t> sendSizes_;
};

// Hands out prepared streams in order and records which host and port each
// was opened for; streams stay owned here so a test can inspect them after
// the code under test closed them.
class MemoryStreamOpener final : public HttpStreamOpener {
  public:
    MemoryStream& Add(std::string input = {}, bool stayOpen = false);
    std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port,
                                     int timeoutSec) override;

    size_t opened() const { return next_; }
    MemoryStream& stream(size_t i) { return *streams_.at(i); }
    const std::vector<std::string>& targets() const { return targets_; }

  private:
    std::vector<std::unique_ptr<MemoryStream>> streams_;
    std::vector<std::string> targets_;
    size_t next_ = 0;
};

}  // namespace vistrel
