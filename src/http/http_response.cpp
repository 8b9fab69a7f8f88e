/*
 * Reads one HTTP response from an HttpStream into a caller's buffer and provides the parsing
 * helpers the reader needs. Header bytes are read one at a time through the HttpLineState machine,
 * so reading stops right after the empty line and no body bytes are consumed early.
 * HttpBodyFraming then picks Content-Length, chunked, no body or read-until-close from the header
 * block. HttpReadResponse dispatches to ReadExactly, HttpReadChunkedBody or a plain receive loop,
 * leaving headers and body contiguous in the buffer.
 */
#include "http/http_response.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vistrel {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Stores bytes until the state machine reaches stopState or maximum bytes are stored. Reaching
// maximum first returns the count without an error, so callers check the ending state themselves.
// EINTR failures are retried; any other failure, a close or a time-out gives kRespReadFailed. The
// state argument lets a read continue a line that was already partly seen.
int ReadUntilState(HttpStream& stream, char* buffer, size_t maximum, int timeoutSec, int stopState,
                   int state = 0) {
    size_t n = 0;
    while (n < maximum) {
        // One byte per call; a time-out or close before the end is a failure.
        int got;
        do {
            errno = 0;
            got = stream.Recv(buffer + n, 1, timeoutSec);
        } while (got == kSockFail && errno == EINTR);
        if (got < 1) {
            return kRespReadFailed;
        }
        state = HttpLineState(state, static_cast<unsigned char>(buffer[n]));
        ++n;
        if (state == stopState) {
            break;
        }
    }
    return static_cast<int>(n);
}

// Reads exactly length bytes unless the peer closes; bytes read or -2.
long ReadExactly(HttpStream& stream, char* buffer, size_t length, int timeoutSec) {
    size_t done = 0;
    while (done < length) {
        // Recv may deliver fewer bytes than asked for, so the loop asks again for the rest. A zero
        // return ends early with the short count, which callers compare against length.
        const int got = stream.Recv(buffer + done, length - done, timeoutSec);
        if (got < 0) {
            return kRespReadFailed;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

// True when the bytes, read from the given line state on, end with an empty line.
bool HeaderBlockComplete(const char* buffer, size_t n, int state = 0) {
    for (size_t i = 0; i < n; ++i) {
        state = HttpLineState(state, static_cast<unsigned char>(buffer[i]));
    }
    // State 4 after the last byte means the bytes end in CRLF CRLF, LF LF or a mix of the two.
    return state == 4;
}

// After the last chunk: trailer fields up to the empty line, so that a
// following answer on the same connection starts at its status line. The
// body is already whole: a peer that ends here loses nothing (one that stalls
// costs one time-out).
int SkipTrailer(HttpStream& stream, int timeoutSec) {
    char trailer[1024];
    // The size line's end was just read: state 2, an empty line ends it.
    const int n = ReadUntilState(stream, trailer, sizeof trailer, timeoutSec, 4, 2);
    if (n < 0) {
        return 0;
    }
    // A trailer longer than 1024 bytes stops before reaching state 4 and is reported as broken
    // framing.
    return HeaderBlockComplete(trailer, static_cast<size_t>(n), 2) ? 0 : kRespBadChunk;
}

int StatusCode(std::string_view headers) {
    // "HTTP/1.x NNN": the code follows the first space.
    if (headers.substr(0, 7) != "HTTP/1.") {
        return 0;
    }
    const size_t space = headers.find(' ');
    // Example: in "HTTP/1.1 204 No Content" the space is at 8 and the digits at 9 to 11, giving
    // 204. Fewer than three characters after the space, or any non-digit among them, gives 0.
    if (space == std::string_view::npos || space + 4 > headers.size()) {
        return 0;
    }
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(headers[i]))) {
            return 0;
        }
        code = code * 10 + (headers[i] - '0');
    }
    return code;
}

}  // namespace

// 0 is inside a line, 1 follows a CR, 2 follows a line end, 3 follows a CR at a line start, and 4
// follows an empty line. A bare LF counts as a line end, so "\n\n" and "\r\n\r\n" both reach 4.
// Any other byte, and every byte after state 4, returns to 0.
int HttpLineState(int state, unsigned char byte) {
    switch (state) {
        case 0:
            return byte == '\r' ? 1 : byte == '\n' ? 2 : 0;
        case 1:
            return byte == '\n' ? 2 : 0;
        case 2:
            return byte == '\r' ? 3 : byte == '\n' ? 4 : 0;
        case 3:
            return byte == '\n' ? 4 : 0;
        default:
            return 0;
    }
}

int HttpReadHeaders(HttpStream& stream, char* buffer, size_t maximum, int timeoutSec) {
    return ReadUntilState(stream, buffer, maximum, timeoutSec, 4);
}

int HttpReadLine(HttpStream& stream, char* buffer, size_t maximum, int timeoutSec) {
    return ReadUntilState(stream, buffer, maximum, timeoutSec, 2);
}

// An empty text gives npos even for an empty pattern; otherwise an empty pattern matches at 0.
size_t FindTextNoCase(std::string_view text, std::string_view pattern) {
    if (text.empty()) {
        return std::string_view::npos;
    }
    if (pattern.size() > text.size()) {
        return std::string_view::npos;
    }
    for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        if (EqualNoCase(text.substr(i, pattern.size()), pattern)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// With non-null pointers, an empty pattern matches at 0, as std::string_view::find does.
size_t MemFind(const void* bytes, size_t length, const void* pattern, size_t patternLength) {
    if (bytes == nullptr || pattern == nullptr || length < patternLength) {
        return std::string_view::npos;
    }
    const std::string_view hay(static_cast<const char*>(bytes), length);
    return hay.find(std::string_view(static_cast<const char*>(pattern), patternLength));
}

// A line matches only when name is followed directly by ':', so a blank before the colon does not
// match. The first matching line wins.
std::string_view HttpHeaderValue(std::string_view headers, std::string_view name, bool* found) {
    *found = false;
    size_t pos = headers.find('\n');  // skip the status line
    while (pos != std::string_view::npos && pos + 1 < headers.size()) {
        const size_t start = pos + 1;
        size_t end = headers.find('\n', start);
        const size_t lineEnd = end == std::string_view::npos ? headers.size() : end;
        std::string_view line = headers.substr(start, lineEnd - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualNoCase(line.substr(0, name.size()), name)) {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            // Trailing CR and spaces are trimmed, but tabs are not.
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
                line.remove_suffix(1);
            }
            *found = true;
            return line;
        }
        // end is npos after the last line, which ends the loop.
        pos = end;
    }
    return {};
}

// Content-Length wins over Transfer-Encoding when both are present. Without either, 204 and 304
// have no body. Every other status, including one that cannot be parsed, is read until the
// connection closes.
int HttpBodyFraming(std::string_view headers, BodyFraming& framing) {
    bool found = false;
    const std::string_view length = HttpHeaderValue(headers, "Content-Length", &found);
    if (found) {
        // Digits only; the value is compared against a limit by the caller, so
        // saturate rather than wrap.
        if (length.empty()) {
            return kRespReadFailed;
        }
        uint64_t value = 0;
        for (char c : length) {
            if (c < '0' || c > '9') {
                return kRespReadFailed;
            }
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            // Example: twenty 9s exceed 2^64 - 1, so value sticks at UINT64_MAX and the room check
            // in HttpReadResponse refuses it with kRespTooLarge.
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        }
        framing.kind = BodyFraming::kLength;
        framing.length = value;
        return 0;
    }
    const std::string_view coding = HttpHeaderValue(headers, "Transfer-Encoding", &found);
    if (found && FindTextNoCase(coding, "chunked") != std::string_view::npos) {
        framing.kind = BodyFraming::kChunked;
        return 0;
    }
    const int code = StatusCode(headers);
    framing.kind = (code == 204 || code == 304) ? BodyFraming::kNone : BodyFraming::kUntilClose;
    return 0;
}

int HttpReadChunkedBody(HttpStream& stream, char* buffer, size_t capacity, int timeoutSec,
                        size_t* total) {
    *total = 0;
    for (;;) {
        // A size line must end within 20 bytes; longer ones are malformed.
        char line[21] = {};
        // At most 20 bytes are stored. A longer line comes back without '\n' at its end and is
        // rejected below.
        const int lineLength = HttpReadLine(stream, line, 20, timeoutSec);
        if (lineLength < 0) {
            return kRespReadFailed;
        }
        const int last = static_cast<unsigned char>(line[lineLength - 1]);
        if (last != '\n') {
            return kRespBadChunk;
        }
        // Example: "1a;name=x\r\n" gives 2 digits and a size of 26, followed by ';'.
        uint64_t size = 0;
        int digits = 0;
        for (; digits < lineLength && std::isxdigit(static_cast<unsigned char>(line[digits]));
             ++digits) {
            const char c = Lower(line[digits]);
            size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // At most 8 hex digits, then an extension, blanks or the line end.
        const char after = line[digits];
        if (digits == 0 || digits > 8 ||
            (after != ';' && after != ' ' && after != '\t' && after != '\r' && after != '\n')) {
            return kRespBadChunk;
        }
        // A zero-size chunk ends the body, and the trailer read decides the result.
        if (size == 0) {
            return SkipTrailer(stream, timeoutSec);
        }
        // Compared against the space still left, which cannot underflow because *total never
        // exceeds capacity. A chunk that is too big is refused before any of it is read.
        if (size > capacity - *total) {
            return kRespTooLarge;
        }
        const long got =
            ReadExactly(stream, buffer + *total, static_cast<size_t>(size), timeoutSec);
        if (got != static_cast<long>(size)) {
            return kRespReadFailed;
        }
        *total += static_cast<size_t>(size);
        // Each chunk's data must be followed by exactly CR LF.
        char crlf[2];
        if (ReadExactly(stream, crlf, 2, timeoutSec) != 2) {
            return kRespReadFailed;
        }
        if (crlf[0] != '\r' || crlf[1] != '\n') {
            return kRespBadChunk;
        }
    }
}

int HttpReadResponse(HttpStream& stream, char* buffer, size_t size, int timeoutSec) {
    if (buffer == nullptr || size == 0) {
        return kRespNoHeaders;
    }
    // Zeroing means the stored text stays terminated when the caller leaves a spare byte, as
    // DigestProbe does.
    std::memset(buffer, 0, size);
    if (size > static_cast<size_t>(INT_MAX)) {
        size = INT_MAX;  // byte counts are returned as int
    }
    const int headerBytes = HttpReadHeaders(stream, buffer, size, timeoutSec);
    // A failed header read is reported as kRespNoHeaders rather than kRespReadFailed.
    if (headerBytes <= 0) {
        return kRespNoHeaders;
    }
    const size_t headerLength = static_cast<size_t>(headerBytes);
    if (!HeaderBlockComplete(buffer, headerLength)) {
        return kRespTooLarge;  // the header block alone fills the buffer
    }
    BodyFraming framing;
    if (HttpBodyFraming(std::string_view(buffer, headerLength), framing) != 0) {
        return kRespReadFailed;
    }
    char* body = buffer + headerLength;
    // room is what remains after the headers, and every framing must fit its body there.
    const size_t room = size - headerLength;
    switch (framing.kind) {
        case BodyFraming::kLength: {
            // A declared length beyond room is refused before reading, which leaves the body
            // unread on the connection.
            if (framing.length > room) {
                return kRespTooLarge;
            }
            const long got =
                ReadExactly(stream, body, static_cast<size_t>(framing.length), timeoutSec);
            // A body cut short is a failed read, not a complete answer.
            if (got != static_cast<long>(framing.length)) {
                return kRespReadFailed;
            }
            return headerBytes + static_cast<int>(got);
        }
        case BodyFraming::kChunked: {
            size_t total = 0;
            const int rc = HttpReadChunkedBody(stream, body, room, timeoutSec, &total);
            // On a chunk error, the partial data stays in the buffer but only the negative code is
            // returned.
            return rc < 0 ? rc : headerBytes + static_cast<int>(total);
        }
        case BodyFraming::kNone:
            return headerBytes;
        case BodyFraming::kUntilClose:
            break;
    }
    // The body is whatever arrives before a close, an error or a time-out. When room runs out, it
    // is cut off without an error.
    size_t done = 0;
    while (done < room) {
        const int got = stream.Recv(body + done, room - done, timeoutSec);
        if (got <= 0) {
            break;  // close, failure or time-out all end the body
        }
        done += static_cast<size_t>(got);
    }
    return headerBytes + static_cast<int>(done);
}

}  // namespace vistrel
