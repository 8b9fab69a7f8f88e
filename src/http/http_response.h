#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_stream.h"

namespace vistrel {

// Result codes of the response reader.
inline constexpr int kRespNoHeaders = -1;  // no buffer, or no header block
inline constexpr int kRespReadFailed = -2;
inline constexpr int kRespTooLarge = -5;
inline constexpr int kRespBadChunk = -11;  // chunk framing broken

// Line-end state machine: 2 ends a line, 4 ends the header block.
int HttpLineState(int state, unsigned char byte);

// Read one byte per receive call so nothing after the header block (a body,
// or the next response on the connection) is consumed. Bytes stored, or -2.
int HttpReadHeaders(HttpStream& stream, char* buffer, size_t maximum, int timeoutSec);
int HttpReadLine(HttpStream& stream, char* buffer, size_t maximum, int timeoutSec);

// Reads one response: the header block, then the body by Content-Length, by
// chunks (data joined, size lines dropped), or until the peer closes or a
// wait times out. The buffer is zeroed first. Total bytes stored, or -1, -2,
// -5, -11. Plain and TLS connections follow the same rules.
int HttpReadResponse(HttpStream& stream, char* buffer, size_t size, int timeoutSec);

// Position of the first case-insensitive occurrence, or npos.
size_t FindTextNoCase(std::string_view text, std::string_view pattern);
// Position of the first byte-exact occurrence wholly within the length, or npos.
size_t MemFind(const void* bytes, size_t length, const void* pattern, size_t patternLength);

// How a response's body is framed, from its header block.
struct BodyFraming {
    enum Kind { kLength, kChunked, kNone, kUntilClose } kind = kUntilClose;
    uint64_t length = 0;
};
// 0, or -2 for a Content-Length that is not a plain decimal number.
int HttpBodyFraming(std::string_view headers, BodyFraming& framing);

// Reads chunks into buffer[0..capacity), then the trailer up to its empty
// line; *total receives the data bytes.
// 0, or -2 (failed read), -5 (over capacity), -11 (framing).
int HttpReadChunkedBody(HttpStream& stream, char* buffer, size_t capacity, int timeoutSec,
                        size_t* total);

// Value of the header field `name` (case-insensitive, at a line start), with
// leading blanks and the line end removed; empty view when absent.
std::string_view HttpHeaderValue(std::string_view headers, std::string_view name, bool* found);

}  // namespace vistrel
