#pragma once

#include <cstddef>
#include <memory>

#include "http/http_stream.h"

namespace vistrel {

// Holds one CGI answer. The request runner has HttpGet write the whole
// response (header block included) into the body buffer, so callers judge
// the answer by BodyText.
class ResponseDecoder {
  public:
    static constexpr size_t kHeaderSize = 1024;
    static constexpr size_t kBodySize = 20242;
    static constexpr size_t kBodyLimit = 20240;  // two bytes stay zero
    // Largest Content-Length Read will allocate for.
    static constexpr size_t kMaxSizedBody = 16u << 20;
    static constexpr int kBadChunk = -13;

    ResponseDecoder() = default;
    ResponseDecoder(const ResponseDecoder&) = delete;
    ResponseDecoder& operator=(const ResponseDecoder&) = delete;
    virtual ~ResponseDecoder() = default;

    virtual const char* HeaderText() const { return header_; }
    // Null until a body buffer was made.
    virtual const char* BodyText() const { return body_.get(); }
    // Reads a response: the header block into the header buffer, the body into
    // a new body buffer. Header bytes plus body bytes, or -2, -5, -13.
    virtual int Read(HttpStream& stream, int timeoutSec);

    // Replaces the body buffer by a zeroed one of size bytes.
    char* ResetBody(size_t size);
    size_t BodyCapacity() const { return bodySize_; }

  private:
    char header_[kHeaderSize] = {};
    std::unique_ptr<char[]> body_;
    size_t bodySize_ = 0;
};

}  // namespace vistrel
