// Response framing over scripted connections.
#include <gtest/gtest.h>

#include <string>

#include "http/http_response.h"
#include "memory_stream.h"
#include "http/response_decoder.h"

namespace vistrel {
namespace {

// Feeds scripted MemoryStream input to HttpReadResponse and checks where it decides an answer
// ends. An answer can end at its Content-Length, after the last chunk of a chunked body, at a
// header that allows no body, or when the peer closes or stays silent. Result pairs the return
// code with the bytes that code covers. The first Read fills its buffer with a marker byte and
// keeps only the returned count; the second builds a one-shot stream from a string. The negative
// codes seen here: -1 for no complete header or no buffer, -2 for a bad or short body, -5 when the
// buffer is too small, -11 for broken chunk framing.
struct Result {
    int rc;
    std::string text;
};

Result Read(MemoryStream& stream, size_t size = 256) {
    std::string buffer(size, '\x7f');
    const int rc = HttpReadResponse(stream, buffer.data(), size, 5);
    return {rc, buffer.substr(0, rc > 0 ? static_cast<size_t>(rc) : 0)};
}

Result Read(const std::string& input, size_t size = 256) {
    MemoryStream stream(input);
    return Read(stream, size);
}

// The state reaches 2 when a line ends and 4 when the header block ends, taking a bare \n as a
// line end as well as \r\n; two \r in a row, or \n\r followed by text, fall back to 0.
TEST(LineState, EndsLinesAndTheHeaderBlock) {
    const struct {
        const char* bytes;
        int state;
    } cases[] = {{"\r\n\r\n", 4}, {"\n\n", 4}, {"\r\n\n", 4}, {"\n\r\n", 4},
                 {"\r\n", 2},     {"a\n", 2},  {"\r\r", 0},   {"\n\rx", 0}};
    for (const auto& c : cases) {
        int state = 0;
        for (const char* p = c.bytes; *p; ++p) {
            state = HttpLineState(state, static_cast<unsigned char>(*p));
        }
        EXPECT_EQ(state, c.state) << c.bytes;
    }
}

TEST(ReadResponse, ContentLength) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(Read(head + "hello").text, head + "hello");
    const std::string lower = "HTTP/1.1 200 OK\r\ncontent-length:3\r\n\r\n";
    // A lower-case name with no space after the colon is read too, and bytes past the stated
    // length are not returned.
    EXPECT_EQ(Read(lower + "abcEXTRA").rc, static_cast<int>(lower.size()) + 3);
    // Zero returns at once; nothing after it is read.
    MemoryStream zero("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nNEXT", true);
    // 38 is the header alone: 17 for the status line, 19 for the length line and 2 for the blank
    // line.
    EXPECT_EQ(Read(zero).rc, 38);
    EXPECT_EQ(zero.unread(), 4u);
    EXPECT_EQ(zero.timeoutsSeen(), 0);
}

TEST(ReadResponse, ContentLengthEdges) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    const size_t exact = head.size() + 10;
    EXPECT_EQ(Read(head + "0123456789", exact).rc, static_cast<int>(exact));
    // One byte short of header plus body gives -5 rather than a cut answer.
    EXPECT_EQ(Read(head + "0123456789", exact - 1).rc, -5);
    // Not a number, a sign, or a number that does not fit: never a body size.
    for (const char* bad : {"abc", "-1", "1x", "0x10", ""}) {
        EXPECT_EQ(Read(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + bad + "\r\n\r\n").rc,
                  -2)
            << bad;
    }
    // Lengths larger than the buffer, even beyond 64 bits, give -5, the same code as any body that
    // does not fit.
    for (const char* big : {"18446744073709551615", "99999999999999999999999"}) {
        EXPECT_EQ(Read(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + big + "\r\n\r\n").rc,
                  -5);
    }
    // A body cut short by the peer is not a complete answer.
    EXPECT_EQ(Read(head + "short").rc, -2);
}

TEST(ReadResponse, Chunked) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk framing is removed: the text is the header followed only by the chunk data, and the
    // count covers just those bytes.
    const Result one = Read(head + "5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(one.rc, static_cast<int>(head.size()) + 5);
    EXPECT_EQ(one.text, head + "hello");
    // Sizes are hex, so A means ten bytes, and an extension after a semicolon is skipped.
    EXPECT_EQ(Read(head + "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n").text,
              head + "abc0123456789");
    // Chunk data not followed by a line end, or a size that is not hex, is broken framing, -11.
    EXPECT_EQ(Read(head + "5\r\nhelloXY0\r\n\r\n").rc, -11);
    EXPECT_EQ(Read(head + "zz\r\nhello\r\n").rc, -11);
    EXPECT_EQ(Read(head + "123456789\r\n").rc, -11);                      // over 8 digits
    EXPECT_EQ(Read(head + std::string(25, '0') + "1\r\nx\r\n").rc, -11);  // no line end in 20
    EXPECT_EQ(Read(head + "5\r\nhel").rc, -2);
    // A size line that never arrives is a failed read, not the end of the body.
    EXPECT_EQ(Read(head + "5\r\nhello\r\n").rc, -2);
    // FF is a 255-byte chunk, which cannot fit in a 100-byte buffer, so -5.
    EXPECT_EQ(Read(head + "FF\r\n", 100).rc, -5);
    // After the last chunk the body is whole even if the trailer never ends,
    // but a trailer that overruns its bound is broken framing.
    EXPECT_EQ(Read(head + "5\r\nhello\r\n0\r\n").text, head + "hello");
    EXPECT_EQ(Read(head + "0\r\nX-T: " + std::string(1100, 't') + "\r\n\r\n").rc, -11);
}

TEST(ReadResponse, ChunkedSplitAtEveryByteBoundary) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string body = "4\r\nWiki\r\n6;x\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n\r\n";
    const std::string input = head + body;
    // Cutting the input at every position must give the same decoded text, so no framing state may
    // depend on how the reads are split.
    for (size_t cut = 1; cut < input.size(); ++cut) {
        MemoryStream stream;
        stream.Push(input.substr(0, cut));
        stream.Push(input.substr(cut));
        EXPECT_EQ(Read(stream).text, head + "Wikipedia in \r\n\r\nchunks.") << cut;
    }
    MemoryStream byByte;
    for (char c : input) {
        byByte.Push(std::string(1, c));
    }
    // 24 is the decoded body: 4 + 6 + 14 bytes from the three chunks.
    EXPECT_EQ(Read(byByte).rc, static_cast<int>(head.size()) + 24);
}

TEST(ReadResponse, NoBodyAndUntilClose) {
    const std::string noContent = "HTTP/1.1 204 OK\r\nServer: cam\r\n\r\n";
    MemoryStream open(noContent, true);
    // A 204 ends at its header even on a connection kept open, with no time-out waited for.
    EXPECT_EQ(Read(open).rc, static_cast<int>(noContent.size()));
    EXPECT_EQ(open.timeoutsSeen(), 0);

    const std::string plain = "HTTP/1.0 200 OK\r\n\r\n";
    // With neither a length nor chunking, the body runs until the peer closes the connection.
    EXPECT_EQ(Read(plain + "all of it").text, plain + "all of it");
    // The peer keeps the connection open: one time-out ends the body.
    MemoryStream kept;
    kept.SetStayOpen(true);
    kept.Push(plain + "part one ");
    kept.Push("part two");
    const Result r = Read(kept);
    EXPECT_EQ(r.text, plain + "part one part two");
    EXPECT_EQ(kept.timeoutsSeen(), 1);
    // A full buffer ends it too.
    EXPECT_EQ(Read(plain + std::string(100, 'x'), 50).rc, 50);
}

// No header at all, a header cut off before its blank line, or a null buffer gives -1; a header
// longer than the 64-byte buffer gives -5.
TEST(ReadResponse, HeaderFailures) {
    EXPECT_EQ(Read("").rc, -1);
    EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nHost: x").rc, -1);
    EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nX-Long: " + std::string(300, 'a') + "\r\n\r\n", 64).rc, -5);
    MemoryStream stream("x");
    EXPECT_EQ(HttpReadResponse(stream, nullptr, 10, 5), -1);
}

// FindTextNoCase returns the match offset, 0 for an empty needle and npos when the text is
// shorter. MemFind searches exactly the given byte count, so it finds a match past an embedded
// NUL, stops at the length and returns npos for a null pointer.
TEST(TextSearch, CaseInsensitiveAndBounded) {
    EXPECT_EQ(FindTextNoCase("HTTP/1.1 401 unauthorized", "401 Unauthorized"), 9u);
    EXPECT_EQ(FindTextNoCase("", "x"), std::string_view::npos);
    EXPECT_EQ(FindTextNoCase("abc", ""), 0u);
    EXPECT_EQ(FindTextNoCase("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(MemFind("a\0bc", 4, "bc", 2), 2u);
    EXPECT_EQ(MemFind("abc", 2, "bc", 2), std::string_view::npos);
    EXPECT_EQ(MemFind(nullptr, 2, "b", 1), std::string_view::npos);
}

}  // namespace
}  // namespace vistrel
