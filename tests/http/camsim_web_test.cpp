// The client against the simulated cameras' web server, plain and TLS, over
// IPv4 and IPv6, with the server's fault switches.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "access/camera_request.h"
#include "http/cgi_call.h"
#include "http/file_upload.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/ssl_client.h"
#include "http/tls_client.h"
#include "netsetup/network_cgi.h"
#include "web/cam_web_server.h"
#include "web/multipart_parser.h"

namespace vistrel {
namespace {

using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebConfig;
using camsim::CamWebFault;
using camsim::CamWebRequest;
using camsim::CamWebServer;

// One lock and one AccessContext are shared by every test that calls the CGI runners below.
std::mutex tlsLock;
AccessContext access{tlsLock};

// A GET through the socket path, TLS when asked; rc and the answer text.
struct Client {
    bool tls;
    std::string host;
    uint16_t port;
    int timeoutSec = 5;

    // The buffer gets one byte more than the `size` handed to HttpGet. `answer` is set only when
    // the result is positive; otherwise it is cleared and the negative code is returned. Hooks are
    // passed only for TLS, and with a null pointer the connection is plain.
    int Get(const std::string& user, const std::string& credential, const std::string& path,
            std::string& answer, size_t size = 32768) const {
        TlsConnectionPtr connection(tls ? TlsNewConnection() : nullptr);
        TlsSetTimeout(connection.get(), timeoutSec);
        const SockHooks hooks = TlsHooks(connection.get());
        std::string buffer(size + 1, '\0');
        const int n = HttpGet(path.c_str(), host.c_str(), port, user.c_str(), credential.c_str(),
                              buffer.data(), size, nullptr, 0, timeoutSec, tls ? &hooks : nullptr);
        answer = n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : "";
        return n;
    }
};

// Returns everything after the first blank line, or "" when the response has none.
std::string BodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// (TLS, bind address, authentication)
class CamWebMatrix : public ::testing::TestWithParam<std::tuple<bool, const char*, CamWebAuth>> {};

// The "d:" or "b:" prefix on the credential matches the server's scheme. Three requests are made:
// the right password, a wrong one (expected to be judged unauthorized), and a page that does not
// exist (judged missing). The first log entry must record whether TLS was used.
TEST_P(CamWebMatrix, AuthenticatesAndServesPages) {
    const auto [tls, address, auth] = GetParam();
    CamWebConfig config;
    config.tls = tls;
    config.bindAddress = address;
    config.auth = auth;
    config.password = "s3cret";
    CamWebServer server(config);
    server.SetPage("/cgi-bin/hello.cgi", [](const CamWebRequest& r) {
        return CamWebAnswer{200, "OK", "text/plain", "hello " + r.authUser + " " + r.query};
    });
    ASSERT_EQ(server.Start(), 0);
    const Client client{tls, address, server.Port()};
    const std::string tag = auth == CamWebAuth::kDigest ? "d:" : "b:";
    std::string answer;
    ASSERT_GT(client.Get("admin", tag + "s3cret", "/cgi-bin/hello.cgi?QvCgiVer=0x0001", answer), 0);
    EXPECT_EQ(BodyOf(answer), "hello admin QvCgiVer=0x0001");
    ASSERT_GT(client.Get("admin", tag + "wrong", "/cgi-bin/hello.cgi", answer), 0);
    EXPECT_EQ(CgiJudgeAnswer(answer), kCgiUnauthorized);
    ASSERT_GT(client.Get("admin", tag + "s3cret", "/nothing.asp", answer), 0);
    EXPECT_EQ(CgiJudgeAnswer(answer), kCgiPageMissing);
    const auto log = server.RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().tls, tls);
    // With Digest, each of the three requests needs a probe and an answer. That gives six log
    // entries over three connections.
    if (auth == CamWebAuth::kDigest) {
        // Probe and answer share one connection per request.
        EXPECT_EQ(log.size(), 6u);
        EXPECT_EQ(server.ConnectionCount(), 3u);
    }
}

// Eight cases in all; the name generator yields names such as "TlsIpv6Digest" or "PlainIpv4Basic".
INSTANTIATE_TEST_SUITE_P(
    All, CamWebMatrix,
    ::testing::Combine(::testing::Bool(), ::testing::Values("127.0.0.1", "::1"),
                       ::testing::Values(CamWebAuth::kBasic, CamWebAuth::kDigest)),
    [](const auto& p) {
        return std::string(std::get<0>(p.param) ? "Tls" : "Plain") +
               (std::string(std::get<1>(p.param)) == "::1" ? "Ipv6" : "Ipv4") +
               (std::get<2>(p.param) == CamWebAuth::kDigest ? "Digest" : "Basic");
    });

class CamWebTransport : public ::testing::TestWithParam<bool> {
  protected:
    // The server needs no authentication, so empty credentials work. One unfaulted fetch of
    // /big.asp saves the body that every fault case must reproduce.
    void SetUp() override {
        CamWebConfig config;
        config.tls = GetParam();
        config.auth = CamWebAuth::kNone;
        server_ = std::make_unique<CamWebServer>(config);
        server_->SetPage("/big.asp", [](const CamWebRequest&) {
            std::string body;
            // Items of the form "row N;" are appended until the body reaches at least 12000 bytes.
            // This is bigger than the 4096-byte buffer used in the failure tests.
            for (int i = 0; body.size() < 12000; ++i) {
                body += "row " + std::to_string(i) + ";";
            }
            return CamWebAnswer{200, "OK", "text/plain", body};
        });
        ASSERT_EQ(server_->Start(), 0);
        client_ = Client{GetParam(), "127.0.0.1", server_->Port()};
        ASSERT_GT(client_.Get("", "", "/big.asp", expected_), 0);
        expected_ = BodyOf(expected_);
    }
    std::unique_ptr<CamWebServer> server_;
    Client client_{false, "", 0};
    std::string expected_;
};

// Each fault changes only how the answer is framed: chunked, cut into TLS records of 100 bytes, or
// both with 7-byte records. The body read back must stay the same.
TEST_P(CamWebTransport, FramingFaults) {
    const struct {
        const char* name;
        CamWebFault fault;
    } cases[] = {
        {"chunked", {.chunked = true}},
        {"small records", {.tlsRecordBytes = 100}},
        {"chunked in small records", {.chunked = true, .tlsRecordBytes = 7}},
    };
    for (const auto& c : cases) {
        // SetFault replaces the path's previous fault, so the cases do not add up.
        server_->SetFault("/big.asp", c.fault);
        std::string answer;
        ASSERT_GT(client_.Get("", "", "/big.asp", answer), 0) << c.name;
        EXPECT_EQ(BodyOf(answer), expected_) << c.name;
    }
}

// Answers framed every way, written verbatim by the server, read over a
// real connection, plain or TLS, that stays open after the answer.
TEST_P(CamWebTransport, FramingOverTheWire) {
    // Answers with a length, including a lowercase header and a 204 without one, must come back
    // byte for byte with the matching count. A valid chunked answer comes back with its headers
    // kept and its chunk framing removed.
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const struct {
        std::string raw;
        int rc;  // -1: the answer itself; else the expected result
    } cases[] = {
        {head + "content-length: 5\r\n\r\nhello", -1},
        {head + "Content-Length: 0\r\n\r\n", -1},
        {head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0},
        {head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", -2},
        {"HTTP/1.1 204 OK\r\nServer: cam\r\n\r\n", -1},
        {head + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'L'), -2},
    };
    for (const auto& c : cases) {
        server_->SetFault("/raw.asp", {.raw = c.raw});
        std::string answer;
        const int n = client_.Get("", "", "/raw.asp", answer, 4096);
        if (c.rc == -1) {
            EXPECT_EQ(answer, c.raw);
            EXPECT_EQ(n, static_cast<int>(c.raw.size()));
        } else if (c.rc == 0) {
            EXPECT_EQ(answer, head + "Transfer-Encoding: chunked\r\n\r\nhello");
        } else {
            EXPECT_EQ(n, c.rc) << c.raw.substr(0, 60);
        }
    }
}

// The reader's own codes, which HttpGet folds into -2, over a real
// connection; a request asking to close has the server close after its answer.
TEST_P(CamWebTransport, ReaderCodesOverTheWire) {
    // HttpReadResponse is called directly, so its own codes show. -11 is a bad chunk ending. -5 is
    // overflow: a 5000-byte body in 4096, a chunk of hex 1000 (4096 bytes) in 1024, or a 600-byte
    // header in 512. A body shorter than its Content-Length when the peer closes gives -2.
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        std::string raw;
        bool peerCloses;
        size_t size;
        int rc;  // 1: the whole answer is read
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nServer: cam\r\n\r\nread until the peer closes", true, 256, 1},
        {head + "Content-Length: 10\r\n\r\nshort", true, 256, -2},
        {chunked + "5\r\nhelloXX0\r\n\r\n", false, 256, -11},
        {head + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'L'), false, 4096, -5},
        {chunked + "1000\r\n" + std::string(4096, 'C') + "\r\n0\r\n\r\n", false, 1024, -5},
        {head + "X-Pad: " + std::string(600, 'p') + "\r\n\r\n", false, 512, -5},
    };
    for (const auto& c : cases) {
        server_->SetFault("/raw.asp", {.raw = c.raw});
        TlsConnectionPtr connection(GetParam() ? TlsNewConnection() : nullptr);
        TlsSetTimeout(connection.get(), 5);
        const SockHooks hooks = TlsHooks(connection.get());
        SocketStreamOpener opener(GetParam() ? &hooks : nullptr);
        // The request is opened and sent by hand so the test controls whether it carries
        // "Connection: close".
        const auto conn = opener.Open("127.0.0.1", server_->Port(), 5);
        const std::string request = std::string("GET /raw.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                                    (c.peerCloses ? "Connection: close\r\n\r\n" : "\r\n");
        ASSERT_EQ(conn->SendAll(request.data(), request.size()), static_cast<int>(request.size()));
        std::string buffer(c.size, '\0');
        const int n = HttpReadResponse(*conn, buffer.data(), buffer.size(), 5);
        conn->Close();
        if (c.rc == 1) {
            EXPECT_EQ(n, static_cast<int>(c.raw.size()));
            EXPECT_EQ(buffer.substr(0, c.raw.size()), c.raw);
        } else {
            EXPECT_EQ(n, c.rc) << c.raw.substr(0, 60);
        }
    }
}

// The server sends no length and keeps the connection open. The client waits out one 1-second
// timeout and then returns what it has as a success.
TEST_P(CamWebTransport, NoLengthOnAnOpenConnectionEndsAfterOneTimeOut) {
    server_->SetFault("/big.asp", {.noLengthKeepOpen = true});
    Client client = client_;
    client.timeoutSec = 1;
    std::string answer;
    ASSERT_GT(client.Get("", "", "/big.asp", answer), 0);
    EXPECT_EQ(BodyOf(answer), expected_);
}

TEST_P(CamWebTransport, FailuresOfTheExchange) {
    std::string answer;
    server_->SetFault("/big.asp", {.dropAfterRequest = true});
    // The server drops the connection after reading the request, so no answer arrives.
    EXPECT_EQ(client_.Get("", "", "/big.asp", answer), -2);
    // Larger than the caller's buffer.
    server_->SetFault("/big.asp", {});
    // The 12000-byte body exceeds a 4096-byte buffer.
    EXPECT_EQ(client_.Get("", "", "/big.asp", answer, 4096), -2);
    // A 3-second delay outlasts the 1-second timeout, so the call gives -2.
    server_->SetFault("/big.asp", {.delayMs = 3000});
    Client impatient = client_;
    impatient.timeoutSec = 1;
    EXPECT_EQ(impatient.Get("", "", "/big.asp", answer), -2);
    server_->SetFault("/big.asp", {.status = 503});
    ASSERT_GT(client_.Get("", "", "/big.asp", answer), 0);
    // "HTTP/1.1 " is 9 characters, so the status code is found at offset 9. A 503 is still
    // returned as a positive count.
    EXPECT_EQ(answer.substr(9, 3), "503");
}

// The 30000-byte body arrives with no length on an open connection. The runner still reports 0
// after its 1-second timeout, but keeps only 20240 bytes of response.
TEST_P(CamWebTransport, RequestRunnerKeepsTheAnswerWithinItsBuffer) {
    server_->SetPage("/huge.asp", [](const CamWebRequest&) {
        return CamWebAnswer{200, "OK", "text/plain", std::string(30000, 'h')};
    });
    server_->SetFault("/huge.asp", {.noLengthKeepOpen = true});
    CgiRequest request;
    request.path = "/huge.asp";
    request.host = "127.0.0.1";
    request.port = server_->Port();
    request.timeoutSec = 1;
    request.useTls = GetParam();
    EXPECT_EQ(CgiGetBasic(request, access), 0);
    EXPECT_EQ(request.response.size(), 20240u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, CamWebTransport, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Tls" : "Plain"; });

// The server reports IsAuth 2 and IsLimit 1. The probe must read both, and that pair must make
// CgiChoosesDigest pick Digest, which the probe marks with the "d:" credential. The Digest runner
// then succeeds on the TLS server.
TEST(CamWebAccess, ProbeChoosesDigestAndTheRunnerUsesIt) {
    CamWebConfig config;
    config.tls = true;
    config.auth = CamWebAuth::kDigest;
    config.isAuth = '2';
    config.isLimit = '1';
    CamWebServer server(config);
    server.SetPage("/cgi-bin/admin/privacy.cgi", [](const CamWebRequest&) {
        return CamWebAnswer{200, "OK", "text/plain", "done"};
    });
    ASSERT_EQ(server.Start(), 0);
    CgiCamera camera;
    camera.ipAddress = "127.0.0.1";
    camera.httpPort = server.Port();
    camera.webMode = 2;
    const AccessProbe probe = ProbeCameraAccess(camera, kProbeMainWindow, "admin", "admin", access);
    ASSERT_TRUE(probe.read);
    EXPECT_EQ(probe.isAuth, "2");
    EXPECT_EQ(probe.isLimit, "1");
    ASSERT_TRUE(CgiChoosesDigest(probe.isLimit, probe.isAuth));
    EXPECT_EQ(probe.credential, "d:admin");
    CgiRequest request;
    request.path = "/cgi-bin/admin/privacy.cgi";
    request.host = CgiHostText(camera, CgiHostRule::kA);
    request.port = camera.httpPort;
    request.user = "admin";
    request.password = "admin";
    request.useTls = CgiUseTls(camera);
    EXPECT_EQ(CgiGetDigest(request, access), 0);
    EXPECT_EQ(BodyOf(request.response), "done");
    // Basic against a Digest camera is refused.
    EXPECT_EQ(CgiGetBasic(request, access), kCgiUnauthorized);
}

// The probe gets "200 OK", so the page is fetched a second time on a new connection. The server
// must count two connections and two TLS close notices.
TEST(CamWebAccess, TlsDigestFallbackUsesAFreshConnectionAndClosesCleanly) {
    CamWebConfig config;
    config.tls = true;
    config.auth = CamWebAuth::kDigest;
    CamWebServer server(config);
    ASSERT_EQ(server.Start(), 0);
    // The access page needs no credentials: the probe gets "200 OK" and the
    // page is fetched again on a new connection with the same TLS object.
    const Client client{true, "127.0.0.1", server.Port()};
    std::string answer;
    ASSERT_GT(client.Get("admin", "d:admin", "/qvaccget.asp", answer), 0);
    EXPECT_NE(answer.find("IsAuth="), std::string::npos);
    EXPECT_EQ(server.ConnectionCount(), 2u);
    // The server notices each close on its own connection thread.
    for (int i = 0; i < 200 && server.TlsCloseNotifyCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.TlsCloseNotifyCount(), 2u);
}

// The server is plain but the request uses TLS. The handshake gets no usable answer, so the runner
// reports kCgiNoAnswer and leaves the response empty.
TEST(CamWebAccess, TlsToAPlainServerFailsWithoutAnswer) {
    CamWebConfig config;
    CamWebServer server(config);
    ASSERT_EQ(server.Start(), 0);
    CgiRequest request;
    request.path = "/qvaccget.asp";
    request.host = "127.0.0.1";
    request.port = server.Port();
    request.timeoutSec = 2;
    request.useTls = true;
    EXPECT_EQ(CgiGetBasic(request, access), kCgiNoAnswer);
    EXPECT_EQ(request.response, "");
}

class CamWebUpload : public ::testing::TestWithParam<std::tuple<bool, CamWebAuth>> {};

// Files of 0, 1024 and 100000 bytes are uploaded, with every byte value including zero. After each
// upload, the server's parse must give one attachment part with the expected filename, headers and
// exact data.
TEST_P(CamWebUpload, MultipartAsTheServerParsesIt) {
    const auto [tls, auth] = GetParam();
    CamWebConfig config;
    config.tls = tls;
    config.auth = auth;
    CamWebServer server(config);
    std::vector<camsim::MultipartPart> parts;
    std::mutex partsLock;
    // The handler runs on the server's thread. `parts` is guarded by `partsLock` because the test
    // thread reads it after each upload.
    server.SetPage("/goform/admin/fileUpload", [&](const CamWebRequest& r) {
        std::lock_guard lock(partsLock);
        const bool ok = camsim::ParseMultipart(r.Header("content-type"), r.body, parts);
        return CamWebAnswer{ok ? 200 : 400, ok ? "OK" : "Bad", "text/plain",
                            ok ? "upload ok" : "bad body"};
    });
    ASSERT_EQ(server.Start(), 0);
    for (size_t size : {size_t{0}, size_t{1024}, size_t{100000}}) {
        std::string file(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // (i*7+3)&0xff steps through all 256 byte values, so zero and high bytes both appear
            // in the body.
            file[i] = static_cast<char>((i * 7 + 3) & 0xff);
        }
        TlsConnectionPtr connection(tls ? TlsNewConnection() : nullptr);
        const SockHooks hooks = TlsHooks(connection.get());
        SocketStreamOpener opener(tls ? &hooks : nullptr);
        std::string buffer(4096, '\0');
        const std::string credential = auth == CamWebAuth::kDigest ? "d:admin" : "b:admin";
        const int n = HttpPostFile(opener, HttpTarget{"127.0.0.1", server.Port(), "", 0}, "admin",
                                   credential, "/goform/admin/fileUpload", "cfg.bin", file.data(),
                                   file.size(), buffer.data(), buffer.size() - 1, 5);
        ASSERT_GT(n, 0) << size;
        EXPECT_EQ(BodyOf(buffer.substr(0, static_cast<size_t>(n))), "upload ok");
        std::lock_guard lock(partsLock);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].disposition, "attachment");
        EXPECT_EQ(parts[0].name, "");
        EXPECT_EQ(parts[0].filename, "cfg.bin");
        EXPECT_EQ(parts[0].headers["content-type"], "application/x-zip");
        EXPECT_EQ(parts[0].headers["content-transfer-encoding"], "binary");
        EXPECT_EQ(parts[0].data, file);
    }
}

// Four cases, named like "TlsDigest".
INSTANTIATE_TEST_SUITE_P(All, CamWebUpload,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CamWebAuth::kBasic,
                                                              CamWebAuth::kDigest)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param) ? "Tls" : "Plain") +
                                    (std::get<1>(p.param) == CamWebAuth::kDigest ? "Digest"
                                                                                 : "Basic");
                         });

// The call order is: fill the encoder's fields, load the file, set the endpoint, attach the
// encoder and decoder, open TLS, upload, and close. The handler copies the single part's data so
// it can be compared with the file.
TEST(CamWebUploadEncoder, SslClientUploadsTheLoadedFile) {
    CamWebConfig config;
    config.tls = true;
    CamWebServer server(config);
    std::string received;
    server.SetPage("/goform/admin/fileUpload", [&](const CamWebRequest& r) {
        std::vector<camsim::MultipartPart> parts;
        if (camsim::ParseMultipart(r.Header("content-type"), r.body, parts) && parts.size() == 1) {
            received = parts[0].data;
        }
        return CamWebAnswer{200, "OK", "text/plain", "ok"};
    });
    ASSERT_EQ(server.Start(), 0);
    const std::string path = ::testing::TempDir() + "/camsim_upload.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("firmware bytes", f);
        std::fclose(f);
    }
    auto encoder = std::make_shared<FileUploadReqEnc>();
    encoder->SetAllFields("1.1", "/goform/admin/fileUpload", "127.0.0.1", server.Port(), "admin",
                          "admin");
    // LoadFile returns the byte count: "firmware bytes" is 14 bytes.
    ASSERT_EQ(encoder->LoadFile(path), 14);
    auto decoder = std::make_shared<ResponseDecoder>();
    SSLClient client;
    client.SetEndpoint("127.0.0.1", server.Port(), 5, true);
    client.SetEncoder(encoder);
    client.SetDecoder(decoder);
    ASSERT_EQ(client.OpenTls(), 0);
    EXPECT_TRUE(client.UploadWithBasic());
    client.CloseTls();
    EXPECT_EQ(received, "firmware bytes");
    EXPECT_EQ(BodyOf(decoder->BodyText()), "ok");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vistrel
