// The client against independent servers from Debian packages, started on
// loopback with their own configuration in a scratch folder: Apache httpd
// (Basic, Digest with opaque, chunked CGI answers, a multipart parser CGI),
// lighttpd (Digest without opaque), tinyproxy (the proxy forms) and
// openssl s_server (TLS with a self-signed or expired certificate and small
// records).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "http/cgi_call.h"
#include "http/file_upload.h"
#include "http/http_auth.h"
#include "http/http_request.h"
#include "http/tls_client.h"
#include "server_fixture.h"
#include "web/cam_web_tls.h"

namespace vistrel {
namespace {

using test::FreeLoopbackPort;
using test::HaveProgram;
using test::ServerProcess;
using test::TempDir;

// The absolute paths that HaveProgram checks for execute permission; a test whose program is
// missing skips instead of failing.
const char* kApache = "/usr/sbin/apache2";
const char* kLighttpd = "/usr/sbin/lighttpd";
const char* kTinyproxy = "/usr/bin/tinyproxy";
const char* kOpenssl = "/usr/bin/openssl";
const char* kPython = "/usr/bin/python3";

// Parses the multipart body it receives with Python's email package and
// answers with what it found, as JSON.
const char* kMultipartCgi = R"(#!/usr/bin/python3
import os, sys, json, hashlib, email.parser, email.policy
n = int(os.environ.get('CONTENT_LENGTH', '0'))
body = sys.stdin.buffer.read(n)
head = b'Content-Type: ' + os.environ.get('CONTENT_TYPE', '').encode() + b'\r\n\r\n'
msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
parts = []
for p in msg.iter_parts():
    data = p.get_payload(decode=True) or b''
    parts.append({'disposition': p.get_content_disposition(),
                  'name': p.get_param('name', header='content-disposition'),
                  'filename': p.get_filename(), 'type': p.get_content_type(),
                  'cte': p.get('Content-Transfer-Encoding'), 'size': len(data),
                  'sha256': hashlib.sha256(data).hexdigest()})
out = json.dumps({'length': len(body), 'boundary': msg.get_boundary(),
                  'defects': len(msg.defects), 'parts': parts,
                  'user': os.environ.get('REMOTE_USER', '')})
sys.stdout.write('Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' % (len(out), out))
)";

// Answers without a length: Apache sends it chunked.
const char* kChunkedCgi = R"(#!/bin/sh
printf 'Content-Type: text/plain\r\n\r\n'
i=0
while [ $i -lt 300 ]; do printf 'line %03d of a chunked answer\n' $i; i=$((i+1)); done
)";

// Builds the "{SHA}" form of an htpasswd entry: the SHA-1 digest of the text, base64-encoded. A
// 20-byte digest gives 28 base64 characters, which fits in the 64-byte buffer.
std::string Sha1Base64(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char out[64];
    Base64Encode(digest, sizeof digest, out, sizeof out);
    return out;
}

// Lowercase hex in the same form as Python's hexdigest(), so it compares directly, as a string,
// with the "sha256" field the multipart CGI reports.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : digest) {
        // High nibble first: a byte 0x3f gives "3f".
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// Returns everything after the first blank line that ends the header block, or "" if there is
// none. It removes no chunk framing, so the chunked test's exact size check needs HttpGet's answer
// to hold the decoded body.
std::string BodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// One GET through the client's socket path; the answer text or "" and rc.
int Fetch(const HttpTarget& target, const std::string& user, const std::string& credential,
          const std::string& path, std::string& answer, const SockHooks* hooks = nullptr) {
    // HttpGet is given one byte less than the 64 KiB buffer, which leaves room past the answer.
    std::string buffer(64 * 1024, '\0');
    SocketStreamOpener opener(hooks);
    const int n =
        HttpGet(opener, target, user, credential, path, buffer.data(), buffer.size() - 1, 5);
    // A positive n is the answer's length. Zero or a negative code leaves answer empty and is
    // returned unchanged; the tests expect -2 when an exchange fails.
    answer = n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : "";
    return n;
}

// One httpd shared by the whole suite, held in static members so every test sees the same port and
// scratch folder. If a program is missing or the start fails, server_ stays null and SetUp skips
// each test.
class ApacheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!HaveProgram(kApache) || !HaveProgram(kPython)) {
            return;
        }
        // dir_ is created only after both programs are found, so TearDownTestSuite checks it for
        // null.
        dir_ = new TempDir;
        port_ = FreeLoopbackPort();
        const std::string d = dir_->path();
        const std::string m = "/usr/lib/apache2/modules/";
        // htdigest form, user:realm:MD5(user:realm:password). The realm "GoAhead" must match
        // AuthName in the config and the realm inside the HA1 used by the "D:" test.
        dir_->Write("digest.pw", "admin:GoAhead:" + Md5Hex("admin:GoAhead:secret") + "\n");
        // The "{SHA}" prefix followed by the base64 SHA-1 of the password, which Apache's file
        // provider accepts for Basic.
        dir_->Write("basic.pw", "admin:{SHA}" + Sha1Base64("secret") + "\n");
        dir_->Write("htdocs/open/page.txt", "open page\n");
        dir_->Write("htdocs/digest/page.txt", "digest page\n");
        dir_->Write("htdocs/basic/page.txt", "basic page\n");
        // Mode 0755 lets httpd, running as nobody, execute the scripts. The parser is placed
        // twice: under the open /cgi/ and under the Digest-protected /upload.
        dir_->Write("htdocs/cgi/multipart.py", kMultipartCgi, 0755);
        dir_->Write("htdocs/cgi/chunked.sh", kChunkedCgi, 0755);
        dir_->Write("htdocs/upload/cgi/multipart.py", kMultipartCgi, 0755);
        std::string conf;
        // Each name expands to a line such as "LoadModule cgi_module
        // /usr/lib/apache2/modules/mod_cgi.so".
        for (const char* mod : {"mpm_prefork", "authz_core", "authz_user", "authn_core",
                                "authn_file", "auth_basic", "auth_digest", "cgi"}) {
            conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
        }
        // Pid file, runtime dir, mutex and error log all live in the scratch folder. The "/cgi/"
        // LocationMatch also matches /upload/cgi/, so the upload script runs as CGI behind Digest.
        // Only /digest has AuthDigestNcCheck, so nonce counts are checked there.
        conf += "ServerName localhost\nListen 127.0.0.1:" + std::to_string(port_) + "\nPidFile " +
                d + "/httpd.pid\nDefaultRuntimeDir " + d + "\nMutex file:" + d +
                " default\nErrorLog " + d +
                "/error.log\nLogLevel warn\nUser nobody\nGroup "
                "nogroup\nStartServers 2\nKeepAlive On\nKeepAliveTimeout 5\nDocumentRoot " +
                d + "/htdocs\n<Directory " + d +
                "/htdocs>\n  Require all granted\n</Directory>\n<LocationMatch "
                "\"/cgi/\">\n  Options +ExecCGI\n  SetHandler cgi-script\n</LocationMatch>\n"
                "<Location /digest>\n  AuthType Digest\n  AuthName \"GoAhead\"\n"
                "  AuthDigestProvider file\n  AuthDigestNcCheck On\n  AuthUserFile " +
                d +
                "/digest.pw\n  AuthDigestDomain /\n  Require valid-user\n</Location>\n"
                // The upload's Digest header carries no opaque, which Apache
                // checks once it issues one: no opaque for the upload path.
                "<Location /upload>\n  AuthType Digest\n  AuthName \"GoAhead\"\n"
                "  AuthDigestProvider file\n  AuthUserFile " +
                d +
                "/digest.pw\n  Require valid-user\n</Location>\n"
                "<Location /basic>\n  AuthType Basic\n  AuthName \"GoAhead\"\n"
                "  AuthBasicProvider file\n  AuthUserFile " +
                d + "/basic.pw\n  Require valid-user\n</Location>\n";
        dir_->Write("httpd.conf", conf);
        server_ = new ServerProcess;
        // -DFOREGROUND keeps httpd as the forked child, so ServerProcess can stop it. Start
        // returns only once the port accepts or the attempt has failed.
        if (!server_->Start({kApache, "-f", dir_->File("httpd.conf"), "-DFOREGROUND"}, d, port_,
                            dir_->File("server.log"))) {
            // A null server_ makes SetUp skip every test. dir_ remains and is removed in
            // TearDownTestSuite.
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // With VISTREL_KEEP_LOGS set, httpd's error log is copied to stderr before the folder is
        // deleted.
        if (dir_ != nullptr && std::getenv("VISTREL_KEEP_LOGS") != nullptr) {
            std::system(("cat " + dir_->File("error.log") + " >&2").c_str());
        }
        // The server is stopped before its folder is removed, because its pid file and logs are
        // inside that folder.
        delete server_;
        server_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (server_ == nullptr) {
            GTEST_SKIP() << "apache2 (apache2-bin) or python3 not available";
        }
    }
    // An empty proxy host and port 0 mean a direct connection to httpd.
    static HttpTarget Target() { return HttpTarget{"127.0.0.1", port_, "", 0}; }

    static TempDir* dir_;
    static ServerProcess* server_;
    static uint16_t port_;
};
TempDir* ApacheTest::dir_ = nullptr;
ServerProcess* ApacheTest::server_ = nullptr;
uint16_t ApacheTest::port_ = 0;

// The first fetch has no credentials, so the answer is the 401 challenge, which must carry opaque.
// The "d:" prefix then supplies the plain password.
TEST_F(ApacheTest, DigestWithOpaque) {
    std::string answer;
    ASSERT_GT(Fetch(Target(), "", "", "/digest/page.txt", answer), 0);
    EXPECT_NE(answer.find("opaque=\""), std::string::npos) << answer;
    ASSERT_GT(Fetch(Target(), "admin", "d:secret", "/digest/page.txt", answer), 0);
    // rfind with position 0 is 0 only when the answer starts with the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(BodyOf(answer), "digest page\n");
    // A ready HA1 works the same.
    ASSERT_GT(
        Fetch(Target(), "admin", "D:" + Md5Hex("admin:GoAhead:secret"), "/digest/page.txt", answer),
        0);
    EXPECT_EQ(BodyOf(answer), "digest page\n");
    // A wrong password still yields answer text (n > 0), the 401, which CgiJudgeAnswer classifies.
    ASSERT_GT(Fetch(Target(), "admin", "d:wrong", "/digest/page.txt", answer), 0);
    EXPECT_EQ(CgiJudgeAnswer(answer), kCgiUnauthorized);
}

// A credential without a prefix answers a Basic challenge; "b:wrong" is refused.
TEST_F(ApacheTest, Basic) {
    std::string answer;
    ASSERT_GT(Fetch(Target(), "admin", "secret", "/basic/page.txt", answer), 0);
    EXPECT_EQ(BodyOf(answer), "basic page\n");
    ASSERT_GT(Fetch(Target(), "admin", "b:wrong", "/basic/page.txt", answer), 0);
    EXPECT_EQ(CgiJudgeAnswer(answer), kCgiUnauthorized);
}

TEST_F(ApacheTest, DigestProbeOutcomes) {
    std::string answer;
    // No challenge, "200 OK": fetched again without credentials.
    ASSERT_GT(Fetch(Target(), "admin", "d:secret", "/open/page.txt", answer), 0);
    EXPECT_EQ(BodyOf(answer), "open page\n");
    // A missing file ends the exchange with -2 instead of answer text, unlike the 401 cases above.
    EXPECT_EQ(Fetch(Target(), "admin", "d:secret", "/missing.txt", answer), -2);
}

TEST_F(ApacheTest, ChunkedAnswerFromACgi) {
    std::string answer;
    ASSERT_GT(Fetch(Target(), "", "", "/cgi/chunked.sh", answer), 0);
    EXPECT_NE(answer.find("Transfer-Encoding: chunked"), std::string::npos);
    const std::string body = BodyOf(answer);
    EXPECT_EQ(body.size(), 300u * 29u);
    EXPECT_EQ(body.substr(0, 29), "line 000 of a chunked answer\n");
    EXPECT_EQ(body.substr(299 * 29), "line 299 of a chunked answer\n");
}

// Three uploads: an empty file, 1500 bytes, and 70000 bytes sent through Digest. The seed 7 makes
// the random bytes the same on every run.
TEST_F(ApacheTest, MultipartUploadAsAnIndependentParserSeesIt) {
    std::mt19937 random(7);
    const struct {
        size_t size;
        const char* credential;
        const char* path;
        const char* user;
    } cases[] = {{0, "", "/cgi/multipart.py", ""},
                 {1500, "", "/cgi/multipart.py", ""},
                 {70000, "d:secret", "/upload/cgi/multipart.py", "admin"}};
    for (const auto& c : cases) {
        std::string file(c.size, '\0');
        for (char& b : file) {
            b = static_cast<char>(random());
        }
        if (c.size > 10) {
            file.replace(5, 4, "\r\n\r\n");  // line ends inside the data stay data
        }
        // An 8 KiB answer buffer, with one byte withheld as in Fetch.
        std::string buffer(8192, '\0');
        SocketStreamOpener opener;
        // "admin" is passed in every case, but only the third has a credential. So the CGI's
        // REMOTE_USER is empty on the open path and "admin" behind Digest, as the "user" check
        // expects.
        const int n =
            HttpPostFile(opener, Target(), "admin", c.credential, c.path, "/tmp/fw image.bin",
                         file.data(), file.size(), buffer.data(), buffer.size() - 1, 10);
        ASSERT_GT(n, 0) << c.size;
        const std::string answer = buffer.substr(0, static_cast<size_t>(n));
        const auto json = nlohmann::json::parse(BodyOf(answer), nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << answer;
        // Zero defects means Python's parser found the multipart body well-formed.
        EXPECT_EQ(json["defects"], 0);
        EXPECT_EQ(json["boundary"], kUploadBoundary);
        EXPECT_EQ(json["user"], c.user);
        ASSERT_EQ(json["parts"].size(), 1u);
        const auto& part = json["parts"][0];
        // The part must keep its full filename, including the path and the space, and declare
        // binary transfer encoding, so the data goes out unencoded.
        EXPECT_EQ(part["disposition"], "attachment");
        EXPECT_EQ(part["name"], "");
        EXPECT_EQ(part["filename"], "/tmp/fw image.bin");
        EXPECT_EQ(part["type"], "application/x-zip");
        EXPECT_EQ(part["cte"], "binary");
        EXPECT_EQ(part["size"], c.size);
        EXPECT_EQ(part["sha256"], Sha256Hex(file));
        // The body is exactly part header + file + closing, so the client adds no other bytes. For
        // the 1500-byte case, length = header size + 1500 + closing size.
        EXPECT_EQ(json["length"], FormatUploadPartHeader("/tmp/fw image.bin").size() + c.size +
                                      FormatUploadClosing().size());
    }
}

// A standalone server with its own folder and port. Its htdigest file uses the same realm and
// password as Apache's.
TEST(Lighttpd, DigestWithoutOpaque) {
    if (!HaveProgram(kLighttpd)) {
        GTEST_SKIP() << "lighttpd not available";
    }
    TempDir dir;
    const uint16_t port = FreeLoopbackPort();
    dir.Write("htdocs/digest/page.txt", "lighttpd digest page\n");
    dir.Write("digest.pw", "admin:GoAhead:" + Md5Hex("admin:GoAhead:secret") + "\n");
    dir.Write("lighttpd.conf",
              "server.document-root = \"" + dir.File("htdocs") +
                  "\"\nserver.port = " + std::to_string(port) +
                  "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.File("error.log") +
                  "\"\nserver.modules += (\"mod_auth\", \"mod_authn_file\")\n"
                  "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" +
                  dir.File("digest.pw") +
                  "\"\nauth.require = ( \"/digest\" => ( \"method\" => \"digest\", "
                  "\"realm\" => \"GoAhead\", \"require\" => \"valid-user\" ) )\n");
    ServerProcess server;
    // -D keeps lighttpd in the foreground as the forked child.
    ASSERT_TRUE(server.Start({kLighttpd, "-D", "-f", dir.File("lighttpd.conf")}, dir.path(), port,
                             dir.File("server.log")));
    std::string answer;
    const HttpTarget target{"127.0.0.1", port, "", 0};
    ASSERT_GT(Fetch(target, "", "", "/digest/page.txt", answer), 0);
    EXPECT_NE(answer.find("WWW-Authenticate: Digest"), std::string::npos) << answer;
    // lighttpd's challenge has no opaque, so the client must build a Digest answer without one.
    EXPECT_EQ(answer.find("opaque="), std::string::npos) << answer;
    ASSERT_GT(Fetch(target, "admin", "d:secret", "/digest/page.txt", answer), 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    EXPECT_EQ(BodyOf(answer), "lighttpd digest page\n");
    ASSERT_GT(Fetch(target, "admin", "d:bad", "/digest/page.txt", answer), 0);
    EXPECT_EQ(CgiJudgeAnswer(answer), kCgiUnauthorized);
}

// Part of ApacheTest, so httpd is the origin server; tinyproxy runs only for this test.
TEST_F(ApacheTest, ThroughTinyproxy) {
    if (!HaveProgram(kTinyproxy)) {
        GTEST_SKIP() << "tinyproxy not available";
    }
    TempDir dir;
    const uint16_t port = FreeLoopbackPort();
    dir.Write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                    "\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\n"
                                    "LogLevel Info\nMaxClients 10\n");
    ServerProcess proxy;
    ASSERT_TRUE(proxy.Start({kTinyproxy, "-d", "-c", dir.File("tinyproxy.conf")}, dir.path(), port,
                            dir.File("proxy.log")));
    // The origin is httpd on port_; the last two fields route the connection through the proxy.
    const HttpTarget viaProxy{"127.0.0.1", port_, "127.0.0.1", port};
    std::string answer;
    // Basic needs a single request, so it gets through the proxy.
    ASSERT_GT(Fetch(viaProxy, "admin", "secret", "/basic/page.txt", answer), 0);
    EXPECT_EQ(BodyOf(answer), "basic page\n");
    // tinyproxy closes every client connection after one answer, while the
    // Digest request must follow the probe on its connection: the exchange
    // fails cleanly instead of hanging.
    EXPECT_EQ(Fetch(viaProxy, "admin", "d:secret", "/digest/page.txt", answer), -2);
    // An upload of the 3-byte file "abc" through the proxy to the open CGI.
    std::string buffer(4096, '\0');
    SocketStreamOpener opener;
    const int n = HttpPostFile(opener, viaProxy, "", "", "/cgi/multipart.py", "f.bin", "abc", 3,
                               buffer.data(), buffer.size() - 1, 10);
    ASSERT_GT(n, 0);
    // Python's json.dumps writes ": " between key and value, hence the search text "\"size\": 3".
    EXPECT_NE(buffer.find("\"size\": 3"), std::string::npos) << buffer;
}

// The parameter is the certificate's end of validity, handed to WriteSelfSignedPemFiles with a
// start 30 days (30 × 86400 s) before it.
class TlsServerTest : public ::testing::TestWithParam<long> {};

// openssl s_server -WWW answers "HTTP/1.0 200 ok" without a length and
// closes; with -max_send_frag the answer spans many TLS records.
TEST_P(TlsServerTest, SelfSignedAndExpiredCertificatesSmallRecords) {
    if (!HaveProgram(kOpenssl)) {
        GTEST_SKIP() << "openssl not available";
    }
    TempDir dir;
    const long validUntil = GetParam();
    ASSERT_TRUE(camsim::WriteSelfSignedPemFiles(dir.File("cert.pem"), dir.File("key.pem"),
                                                validUntil - 86400 * 30, validUntil));
    std::string page;
    // The page grows one line at a time to at least 9000 bytes. With 512-byte send fragments, that
    // needs 18 or more TLS records.
    for (int i = 0; page.size() < 9000; ++i) {
        page += "record test line " + std::to_string(i) + "\n";
    }
    dir.Write("page.txt", page);
    const uint16_t port = FreeLoopbackPort();
    ServerProcess server;
    // -WWW serves files from the working directory, which Start sets to dir.path(), so "/page.txt"
    // maps to page.txt.
    ASSERT_TRUE(server.Start({kOpenssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                              "-cert", dir.File("cert.pem"), "-key", dir.File("key.pem"), "-WWW",
                              "-max_send_frag", "512", "-quiet"},
                             dir.path(), port, dir.File("server.log")));
    // The hooks route Fetch's socket reads and writes through this TLS connection. Both parameter
    // cases expect a full answer.
    TlsConnectionPtr tls(TlsNewConnection());
    ASSERT_NE(tls, nullptr);
    TlsSetTimeout(tls.get(), 5);
    const SockHooks hooks = TlsHooks(tls.get());
    std::string answer;
    const int n = Fetch(HttpTarget{"127.0.0.1", port, "", 0}, "", "", "/page.txt", answer, &hooks);
    ASSERT_GT(n, 0);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 ok", 0), 0u) << answer.substr(0, 100);
    // With no length header, the body ends when the server closes, and it must equal the page
    // joined from all records.
    EXPECT_EQ(BodyOf(answer), page);
}

// Two runs: validity ending a year ahead and ending a day ago. The lambda names them Valid and
// Expired by sign.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsServerTest, ::testing::Values(86400L * 365, -86400L),
                         [](const auto& p) { return p.param > 0 ? "Valid" : "Expired"; });

}  // namespace
}  // namespace vistrel
