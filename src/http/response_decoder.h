#pragma once

#include <cstddef>
#include <memory>

namespace vistrel {

// Holds one CGI answer. The request runner has HttpGet write the whole
// response (header block included) into the body buffer, so callers judge
// the answer by BodyText.
class ResponseDecoder {
  public:
    static constexpr size_t kBodySize = 20242;
    static constexpr size_t kBodyLimit = 20240;  // two bytes stay zero

    ResponseDecoder() = default;
    ResponseDecoder(const ResponseDecoder&) = delete;
    ResponseDecoder& operator=(const ResponseDecoder&) = delete;
    virtual ~ResponseDecoder() = default;

    // Null until a body buffer was made.
    virtual const char* BodyText() const { return body_.get(); }
    // Replaces the body buffer by a zeroed one of size bytes.
    char* ResetBody(size_t size);
    size_t BodyCapacity() const { return bodySize_; }

  private:
    std::unique_ptr<char[]> body_;
    size_t bodySize_ = 0;
};

}  // namespace vistrel
