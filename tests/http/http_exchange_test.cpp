// Requests and authentication over scripted connections: what is sent, on
// which connection, and what the caller gets back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/file_upload.h"
#include "http/http_request.h"
#include "memory_stream.h"

namespace vistrel {
namespace {

const HttpTarget kCamera{"10.1.2.3", 80, "", 0};
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
// The expected Digest responses below were computed from this nonce, so changing it changes every
// Digest expectation; the Content-Length of 0 lets the reader stop at the header and leaves the
// next pushed answer intact.
const std::string kChallenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"GoAhead\", "
    "domain=\":80\", qop=\"auth\", nonce=\"0123abcd\", opaque=\"op42\", algorithm=\"MD5\", "
    "stale=\"FALSE\"\r\nContent-Length: 0\r\n\r\n";

// The buffer passed is one byte shorter than the array; answer receives the first n bytes only
// when n is positive and is left empty for an error code.
int Get(MemoryStreamOpener& opener, const std::string& user, const std::string& credential,
        const std::string& path, std::string& answer, const HttpTarget& target = kCamera) {
    char buffer[512];
    const int n = HttpGet(opener, target, user, credential, path, buffer, sizeof buffer - 1, 5);
    answer.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return n;
}

// Untagged and "b:" credentials are Basic passwords encoded together with the user. "B:" sends the
// token after the tag as it is and ignores the user. An empty secret, tagged or not, sends no
// Authorization line at all.
TEST(HttpGet, BasicCredentialsAndEmptyOnes) {
    const struct {
        const char* user;
        const char* credential;
        const char* authLine;
    } cases[] = {
        {"admin", "secret", "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        {"admin", "b:secret", "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        {"", "b:", ""},
        {"", "", ""},
        {"x", "B:dG9rZW4=", "Authorization: Basic dG9rZW4=\r\n"},
        {"x", "B:", ""},
    };
    for (const auto& c : cases) {
        MemoryStreamOpener opener;
        opener.Add(kOk);
        std::string answer;
        EXPECT_EQ(Get(opener, c.user, c.credential, "/a.cgi", answer),
                  static_cast<int>(kOk.size()));
        EXPECT_EQ(answer, kOk);
        EXPECT_EQ(opener.stream(0).sent(), std::string("GET /a.cgi HTTP/1.1\r\nHost: "
                                                       "10.1.2.3\r\nConnection: Keep-Alive\r\n") +
                                               c.authLine + "\r\n")
            << c.credential;
        // After the answer has been read the connection is closed.
        EXPECT_TRUE(opener.stream(0).closed());
    }
}

// 28 user characters, the colon and 28 password characters make 57, the longest pair a Basic line
// holds; with 29 password characters it is 58, so -1 comes back and opened() stays 0.
TEST(HttpGet, BasicLineTooLongFailsBeforeConnecting) {
    MemoryStreamOpener opener;
    opener.Add(kOk);
    std::unique_ptr<HttpStream> conn;
    const std::string user(28, 'u');
    EXPECT_EQ(HttpGetOpen(opener, kCamera, user, std::string(29, 'p'), "/", 5, conn), -1);
    EXPECT_EQ(opener.opened(), 0u);
    EXPECT_EQ(HttpGetOpen(opener, kCamera, user, std::string(28, 'p'), "/", 5, conn), 0);
    EXPECT_EQ(opener.opened(), 1u);
}

// Every oversized request here returns -1 while opened() stays 0, so a request that cannot be
// built never costs a connection.
TEST(HttpGet, RequestsTooLargeForTheirBuffersFailBeforeConnecting) {
    const std::string longUser(1100, 'u');
    const std::string longName(5000, 'n');
    MemoryStreamOpener opener;
    opener.Add(kOk);
    std::unique_ptr<HttpStream> conn;
    // The Digest GET is built in the path's length plus 1024 bytes.
    EXPECT_EQ(HttpGetOpen(opener, kCamera, longUser, "d:pw", "/p", 5, conn), -1);
    // An 80-character token is more than the Basic line can carry.
    EXPECT_EQ(HttpGetOpen(opener, kCamera, "", "B:" + std::string(80, 'A'), "/p", 5, conn), -1);
    // A 5000-character file name makes the upload request too large to build.
    EXPECT_EQ(QVOpenPostFileCgiWpExSSL_Nodaris_Only(opener, kCamera, "", "", "/u", longName, "x", 1,
                                                    5, conn),
              -1);
    // The Digest upload header is checked with the longest nonce it accepts.
    EXPECT_EQ(QVOpenPostFileCgiWpExSSL_Nodaris_Only(opener, kCamera, std::string(3600, 'u'), "d:pw",
                                                    "/u", "f", "x", 1, 5, conn),
              -1);
    EXPECT_EQ(opener.opened(), 0u);
    // A long path is fine: the buffer grows with it.
    EXPECT_EQ(HttpGetOpen(opener, kCamera, "admin", "pw", "/" + std::string(3000, 'p'), 5, conn),
              0);
}

// Through a proxy the connection goes to the proxy's address and port, and the request line
// carries the absolute URL with the camera's host and port.
TEST(HttpGet, ProxyConnectsToTheProxyAndSendsTheUrl) {
    MemoryStreamOpener opener;
    opener.Add(kOk);
    std::string answer;
    const HttpTarget viaProxy{"10.1.2.3", 8080, "127.0.0.1", 3128};
    EXPECT_GT(Get(opener, "", "", "/x", answer, viaProxy), 0);
    EXPECT_EQ(opener.targets(), std::vector<std::string>{"127.0.0.1:3128"});
    // rfind from position 0 returns 0 only when the sent text starts with this request line.
    EXPECT_EQ(opener.stream(0).sent().rfind("GET http://10.1.2.3:8080/x HTTP/1.1\r\n", 0), 0u);
}

// The probe carries DNT: 1 and no credentials. The repeated request adds a Digest line with the
// challenge's nonce and opaque, the path as uri, a fixed realm and cnonce, nc 00000001 and qop
// auth.
TEST(HttpGet, DigestAnswersTheChallengeOnTheSameConnection) {
    MemoryStreamOpener opener;
    MemoryStream& conn = opener.Add();
    conn.Push(kChallenge);
    conn.Push(kOk);
    std::string answer;
    EXPECT_EQ(Get(opener, "admin", "d:secret", "/cgi-bin/test.cgi?x=1", answer),
              static_cast<int>(kOk.size()));
    // A count of one opened connection shows the challenge was answered without reconnecting.
    EXPECT_EQ(opener.opened(), 1u);
    EXPECT_EQ(conn.sent(),
              "GET /cgi-bin/test.cgi?x=1 HTTP/1.1\r\nHost: 10.1.2.3\r\nDNT: 1\r\nConnection: "
              "Keep-Alive\r\n\r\n"
              "GET /cgi-bin/test.cgi?x=1 HTTP/1.1\r\nHost: 10.1.2.3\r\nDNT: 1\r\nConnection: "
              "Keep-Alive\r\nAuthorization: Digest "
              "username=\"admin\",realm=\"GoAhead\",nonce=\"0123abcd\",uri=\"/cgi-bin/"
              "test.cgi?x=1\",cnonce=\"4c1d7e29a0b35f68c2e91d04b7a63f5e\",nc=00000001,algorithm="
              "MD5,response=\"5b57b3285a7b895b6791ec69e606dbf4\",qop=\"auth\",opaque=\"op42\"\r\n"
              "\r\n");
}

TEST(HttpGet, ChunkedChallengeLeavesNothingBeforeTheNextAnswer) {
    // The challenge's last chunk, trailer and final line end are all read, so
    // the answer on the same connection starts at its status line.
    const std::string chunkedChallenge =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"n1\"\r\n"
        "Transfer-Encoding: chunked\r\n\r\n4\r\ndeny\r\n0\r\nX-Trailer: t\r\n\r\n";
    // A 204 has no body, so the reader stops at its blank line without waiting.
    const std::string noContent = "HTTP/1.1 204 OK\r\n\r\n";
    for (const std::string& challenge :
         {chunkedChallenge, chunkedChallenge.substr(0, chunkedChallenge.size() - 16) + "\r\n"}) {
        MemoryStreamOpener opener;
        MemoryStream& conn = opener.Add();
        conn.Push(challenge);
        conn.Push(noContent);
        // With the stream kept open, any read beyond the scripted bytes would end in a time-out,
        // so timeoutsSeen() staying 0 shows the challenge was consumed exactly.
        conn.SetStayOpen(true);
        std::string answer;
        EXPECT_EQ(Get(opener, "admin", "d:secret", "/p", answer),
                  static_cast<int>(noContent.size()));
        EXPECT_EQ(answer, noContent);
        EXPECT_EQ(conn.timeoutsSeen(), 0);
    }
}

TEST(HttpGet, DigestProbeOutcomes) {
    {
        // "200 OK": a fresh connection and a GET without credentials.
        MemoryStreamOpener opener;
        opener.Add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        opener.Add(kOk);
        std::string answer;
        EXPECT_EQ(Get(opener, "admin", "d:secret", "/p", answer), static_cast<int>(kOk.size()));
        ASSERT_EQ(opener.opened(), 2u);
        EXPECT_TRUE(opener.stream(0).closed());
        EXPECT_EQ(opener.stream(1).sent(),
                  "GET /p HTTP/1.1\r\nHost: 10.1.2.3\r\nConnection: Keep-Alive\r\n\r\n");
    }
    {
        // A probe answered 404 returns -2 and its connection is closed.
        MemoryStreamOpener opener;
        opener.Add("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        std::unique_ptr<HttpStream> conn;
        EXPECT_EQ(HttpGetOpen(opener, kCamera, "admin", "d:secret", "/p", 5, conn), -2);
        EXPECT_TRUE(opener.stream(0).closed());
    }
    {
        // A probe whose answer never comes is a failure of the exchange.
        MemoryStreamOpener opener;
        opener.Add("");
        std::unique_ptr<HttpStream> conn;
        EXPECT_EQ(HttpGetOpen(opener, kCamera, "admin", "d:secret", "/p", 5, conn), -1);
    }
    {
        // A nonce of 200 characters is refused rather than truncated.
        MemoryStreamOpener opener;
        opener.Add("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"" +
                   std::string(200, 'n') + "\"\r\nContent-Length: 0\r\n\r\n");
        std::unique_ptr<HttpStream> conn;
        EXPECT_EQ(HttpGetOpen(opener, kCamera, "admin", "d:secret", "/p", 5, conn), -1);
        // No Authorization line was sent, so the over-long nonce was rejected before any second
        // request.
        EXPECT_EQ(opener.stream(0).sent().find("Authorization"), std::string::npos);
    }
}

TEST(HttpGet, ChallengeWithoutOpaqueSendsAnEmptyOne) {
    MemoryStreamOpener opener;
    MemoryStream& conn = opener.Add();
    conn.Push(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"GoAhead\", "
        "nonce=\"n1\"\r\nContent-Length: 0\r\n\r\n");
    conn.Push(kOk);
    std::string answer;
    // The "D:" tag carries the HA1 hash itself; this is the HA1 the Digest format test derives
    // from admin and secret, so no password is needed.
    EXPECT_GT(Get(opener, "admin", "D:602ffbb94f435de985482db32401d0f2", "/p", answer), 0);
    EXPECT_NE(conn.sent().find(",opaque=\"\"\r\n\r\n"), std::string::npos);
    EXPECT_NE(conn.sent().find("nonce=\"n1\""), std::string::npos);
}

TEST(HttpGet, FailuresAreMinusTwoAndMissingBufferMinusSix) {
    MemoryStreamOpener noServer;  // every connect fails
    std::string answer;
    EXPECT_EQ(Get(noServer, "a", "b", "/", answer), -2);
    // A null buffer returns -6 even though every connect would fail with -2, so the buffer check
    // comes first.
    EXPECT_EQ(HttpGet(noServer, kCamera, "a", "b", "/", nullptr, 10, 5), -6);
    MemoryStreamOpener brokenBody;
    // A chunked body that stops partway through a chunk is a failed exchange, -2, not a short
    // answer.
    brokenBody.Add("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
    EXPECT_EQ(Get(brokenBody, "a", "b", "/", answer), -2);
}

TEST(HttpPostForm, FormatAndTheWholeRequestLimit) {
    MemoryStreamOpener opener;
    opener.Add();
    std::unique_ptr<HttpStream> conn;
    EXPECT_EQ(HttpPostForm(opener, kCamera, "", "", "/f", "a=1", 5, conn), 0);
    EXPECT_EQ(opener.stream(0).sent(),
              "POST /f HTTP/1.1\r\nHost: 10.1.2.3\r\nConnection: Keep-Alive\r\nContent-type: "
              "application/x-www-form-urlencoded\r\nContent-length: 3\r\n\r\na=1");
    // The whole request must leave one byte of its 4096-byte buffer.
    const size_t fixed = opener.stream(0).sent().size() - 3;
    const std::string fits(4095 - fixed - 3, 'x');  // three more digits in the length
    MemoryStreamOpener big;
    big.Add();
    EXPECT_EQ(HttpPostForm(big, kCamera, "", "", "/f", fits, 5, conn), 0);
    EXPECT_EQ(big.stream(0).sent().size(), 4095u);
    // One byte more returns -1 and opened() stays 1, so the oversized request opened no
    // connection.
    EXPECT_EQ(HttpPostForm(big, kCamera, "", "", "/f", fits + "x", 5, conn), -1);
    EXPECT_EQ(big.opened(), 1u);
}

// The request header and the part header each go in a send of their own. The file follows in
// 1024-byte blocks, the last one shorter: 1500 bytes go as 1024 and 476, and an empty file takes
// no send. The closing boundary is the final send.
TEST(Upload, BasicSendsHeaderPartFileAndClosingInBlocks) {
    const struct {
        size_t size;
        std::vector<size_t> fileBlocks;
    } cases[] = {{2048, {1024, 1024}}, {1500, {1024, 476}}, {0, {}}};
    for (const auto& c : cases) {
        MemoryStreamOpener opener;
        MemoryStream& conn = opener.Add(kOk);
        const std::string file(c.size, 'z');
        char buffer[256];
        const int n = HttpPostFile(opener, kCamera, "admin", "secret", "/goform/admin/fileUpload",
                                   "fw.bin", file.data(), file.size(), buffer, sizeof buffer, 5);
        EXPECT_EQ(n, static_cast<int>(kOk.size()));
        const std::string part = FormatUploadPartHeader("fw.bin");
        const std::string closing = FormatUploadClosing();
        // The Content-length covers the part header, the file and the closing, not the request
        // header.
        const std::string header = FormatUploadHeaderBasic(
            kCamera, "/goform/admin/fileUpload", "Authorization: Basic YWRtaW46c2VjcmV0\r\n",
            part.size() + file.size() + closing.size());
        EXPECT_EQ(conn.sent(), header + part + file + closing);
        std::vector<size_t> expected{header.size(), part.size()};
        expected.insert(expected.end(), c.fileBlocks.begin(), c.fileBlocks.end());
        expected.push_back(closing.size());
        EXPECT_EQ(conn.sendSizes(), expected) << c.size;
    }
}

// The probe and the upload share one connection; the hash expected here is the one the format test
// computes for POST on the upload path, so the method enters the response.
TEST(Upload, DigestUsesThePostHashOnTheProbeConnection) {
    MemoryStreamOpener opener;
    MemoryStream& conn = opener.Add();
    conn.Push(kChallenge);
    conn.Push(kOk);
    char buffer[256];
    EXPECT_GT(HttpPostFile(opener, kCamera, "admin", "d:secret", "/goform/admin/fileUpload", "f",
                           "abc", 3, buffer, sizeof buffer, 5),
              0);
    EXPECT_EQ(opener.opened(), 1u);
    const std::string part = FormatUploadPartHeader("f");
    const std::string closing = FormatUploadClosing();
    EXPECT_EQ(conn.sent(),
              FormatDigestProbe(kCamera, "/goform/admin/fileUpload") +
                  FormatUploadHeaderDigest(kCamera, "/goform/admin/fileUpload", "admin", "0123abcd",
                                           "b649ea53adaca8709ce8076e6c4f41f5",
                                           part.size() + 3 + closing.size()) +
                  part + "abc" + closing);
}

// A probe answered 200 moves the upload to a second connection with a Basic-form header and no
// Authorization line.
TEST(Upload, DigestProbeAnsweredOkStillUploadsTheFile) {
    MemoryStreamOpener opener;
    opener.Add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    MemoryStream& second = opener.Add(kOk);
    char buffer[256];
    EXPECT_GT(HttpPostFile(opener, kCamera, "admin", "d:secret", "/u", "f", "abc", 3, buffer,
                           sizeof buffer, 5),
              0);
    const std::string part = FormatUploadPartHeader("f");
    const std::string closing = FormatUploadClosing();
    EXPECT_EQ(second.sent(),
              FormatUploadHeaderBasic(kCamera, "/u", "", part.size() + 3 + closing.size()) + part +
                  "abc" + closing);
}

TEST(Upload, FailuresCloseAndReportMinusTwo) {
    MemoryStreamOpener opener;
    MemoryStream& conn = opener.Add(kOk);
    // Sends fail partway through the 4000-byte file, so the upload stops with -2 and the
    // connection is closed.
    conn.FailSendsAfter(2000);
    const std::string file(4000, 'q');
    char buffer[256];
    EXPECT_EQ(HttpPostFile(opener, kCamera, "", "", "/u", "f", file.data(), file.size(), buffer,
                           sizeof buffer, 5),
              -2);
    EXPECT_TRUE(conn.closed());
    MemoryStreamOpener refused;
    refused.Add("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    std::unique_ptr<HttpStream> open;
    // A 403 to the Digest probe returns -2 and leaves the output connection empty.
    EXPECT_EQ(QVOpenPostFileCgiWpExSSL_Nodaris_Only(refused, kCamera, "a", "d:b", "/u", "f", "x", 1,
                                                    5, open),
              -2);
    EXPECT_EQ(open, nullptr);
    // The same refusal through HttpPostFile is a failed exchange, not a
    // connection to read an answer from.
    MemoryStreamOpener refusedAgain;
    refusedAgain.Add("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\nEXTRA");
    EXPECT_EQ(HttpPostFile(refusedAgain, kCamera, "a", "d:b", "/u", "f", "x", 1, buffer,
                           sizeof buffer, 5),
              -2);
    // The five bytes of "EXTRA" after the 403's empty body stay unread, so the refusal was never
    // treated as an answer.
    EXPECT_EQ(refusedAgain.stream(0).unread(), 5u);
}

}  // namespace
}  // namespace vistrel
