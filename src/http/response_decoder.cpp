#include "http/response_decoder.h"

#include <cstring>
#include <string_view>

#include "http/http_response.h"

namespace vistrel {

char* ResponseDecoder::ResetBody(size_t size) {
    body_.reset(new char[size]());
    bodySize_ = size;
    return body_.get();
}

int ResponseDecoder::Read(HttpStream& stream, int timeoutSec) {
    std::memset(header_, 0, sizeof header_);
    const int headerBytes = HttpReadHeaders(stream, header_, kHeaderSize - 1, timeoutSec);
    if (headerBytes <= 0) {
        return headerBytes;
    }
    const std::string_view headers(header_, static_cast<size_t>(headerBytes));
    int state = 0;
    for (char c : headers) {
        state = HttpLineState(state, static_cast<unsigned char>(c));
    }
    if (state != 4) {
        return kRespTooLarge;
    }
    BodyFraming framing;
    if (HttpBodyFraming(headers, framing) != 0) {
        return kRespReadFailed;
    }
    if (framing.kind == BodyFraming::kLength) {
        // The size comes from the network: capped before anything is allocated.
        if (framing.length > kMaxSizedBody) {
            return kRespTooLarge;
        }
        const size_t length = static_cast<size_t>(framing.length);
        char* body = ResetBody(length + 2);
        size_t done = 0;
        while (done < length) {
            const int got = stream.Recv(body + done, length - done, timeoutSec);
            if (got <= 0) {
                return kRespReadFailed;
            }
            done += static_cast<size_t>(got);
        }
        return headerBytes + static_cast<int>(length);
    }
    char* body = ResetBody(kBodySize);
    if (framing.kind == BodyFraming::kChunked) {
        size_t total = 0;
        const int rc = HttpReadChunkedBody(stream, body, kBodyLimit, timeoutSec, &total);
        if (rc < 0) {
            return rc == kRespBadChunk ? kBadChunk : rc;
        }
        return headerBytes + static_cast<int>(total);
    }
    if (framing.kind == BodyFraming::kNone) {
        return headerBytes;
    }
    size_t done = 0;
    while (done < kBodyLimit) {
        const int got = stream.Recv(body + done, kBodyLimit - done, timeoutSec);
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return headerBytes + static_cast<int>(done);
}

}  // namespace vistrel
