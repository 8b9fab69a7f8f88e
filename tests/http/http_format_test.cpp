// Request texts checked byte for byte against the formats the cameras expect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/file_upload.h"
#include "http/http_auth.h"
#include "http/http_request.h"

namespace vistrel {
namespace {

// Compares the request texts built by the format and authentication helpers with exact expected
// strings. The Base64 and MD5 helpers they rely on are checked against known values. kDirect gets
// requests with the bare path. kProxied names a proxy host and port, which puts the camera's
// absolute URL, with host and port, in the request line; the Host line is the same for both.
// kBoundary is the multipart boundary every upload text uses. The Digest hashes computed here are
// the ones the exchange tests expect on the wire.
const HttpTarget kDirect{"192.168.77.10", 8080, "", 0};
const HttpTarget kProxied{"192.168.77.10", 8080, "127.0.0.1", 3128};
const std::string kBoundary = "---------------------------7de1772e91266";

// Each result is NUL-terminated and the return value leaves the terminator out; the last row shows
// bytes above 127 encoded as unsigned values.
TEST(Base64, Rfc4648VectorsAndPadding) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe", "//4="}};
    for (const auto& c : cases) {
        char out[32];
        const int n = Base64Encode(c.in, std::strlen(c.in), out, sizeof out);
        EXPECT_EQ(std::string(out), c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
    }
    // The buffer starts with junk to show that empty input still clears it while returning -1.
    char out[8] = "junk";
    EXPECT_EQ(Base64Encode("", 0, out, sizeof out), -1);
    EXPECT_EQ(out[0], '\0');
    // Four characters and the terminator need five bytes.
    EXPECT_EQ(Base64Encode("foo", 3, out, 4), -1);
    EXPECT_EQ(Base64Encode("foo", 3, out, 5), 4);
}

TEST(Md5Hex, Rfc1321Vectors) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(BasicHeader, FitsUpTo57CharactersWithTheColon) {
    char line[kBasicLineSize];
    // The return value is the line length without the terminator: 21 for "Authorization: Basic ",
    // 16 encoded characters for the 12 bytes of the pair, and 2 for the line end, 39 in all.
    EXPECT_EQ(HttpBasicHeader("admin", "secret", "Authorization", line, sizeof line), 39);
    EXPECT_STREQ(line, "Authorization: Basic YWRtaW46c2VjcmV0\r\n");

    const std::string user(28, 'u'), password28(28, 'p'), password29(29, 'p');
    // 57 bytes encode to 76 characters, so the line is 21 + 76 + 2 = 99.
    EXPECT_EQ(HttpBasicHeader(user.c_str(), password28.c_str(), "Authorization", line, sizeof line),
              99);
    EXPECT_STREQ(
        line,
        "Authorization: Basic "
        "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw\r\n");
    // 58 bytes would need 80 encoded characters, more than the line buffer holds; the call returns
    // -1 and leaves an empty string.
    EXPECT_EQ(HttpBasicHeader(user.c_str(), password29.c_str(), "Authorization", line, sizeof line),
              -1);
    EXPECT_STREQ(line, "");
}

// The Host line carries only the camera address, never its port, with or without a proxy.
TEST(RequestFormats, GetDirectAndProxy) {
    EXPECT_EQ(
        FormatGetRequest(kDirect, "/qvaccget.asp", ""),
        "GET /qvaccget.asp HTTP/1.1\r\nHost: 192.168.77.10\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(FormatGetRequest(kProxied, "/a.cgi?CgiVer=0x0001", "Authorization: Basic QQ==\r\n"),
              "GET http://192.168.77.10:8080/a.cgi?CgiVer=0x0001 HTTP/1.1\r\nHost: "
              "192.168.77.10\r\nConnection: Keep-Alive\r\nAuthorization: Basic QQ==\r\n\r\n");
}

// The probe differs from a plain GET only by its DNT: 1 line. The Digest GET adds an Authorization
// line built from the given user, nonce, response and opaque, with the path as uri. Realm, cnonce,
// nc, algorithm and qop are fixed.
TEST(RequestFormats, DigestProbeAndDigestGet) {
    EXPECT_EQ(FormatDigestProbe(kDirect, "/p"),
              "GET /p HTTP/1.1\r\nHost: 192.168.77.10\r\nDNT: 1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(FormatDigestProbe(kProxied, "/p"),
              "GET http://192.168.77.10:8080/p HTTP/1.1\r\nHost: 192.168.77.10\r\nDNT: "
              "1\r\nConnection: Keep-Alive\r\n\r\n");
    const std::string auth =
        "Authorization: Digest username=\"admin\",realm=\"GoAhead\",nonce=\"N1\",uri=\"/p\","
        "cnonce=\"4c1d7e29a0b35f68c2e91d04b7a63f5e\",nc=00000001,algorithm=MD5,response=\"R1\","
        "qop=\"auth\",opaque=\"O1\"\r\n\r\n";
    EXPECT_EQ(
        FormatDigestGet(kDirect, "/p", "admin", "N1", "R1", "O1"),
        "GET /p HTTP/1.1\r\nHost: 192.168.77.10\r\nDNT: 1\r\nConnection: Keep-Alive\r\n" + auth);
    EXPECT_EQ(FormatDigestGet(kProxied, "/p", "admin", "N1", "R1", "O1"),
              "GET http://192.168.77.10:8080/p HTTP/1.1\r\nHost: 192.168.77.10\r\nDNT: "
              "1\r\nConnection: Keep-Alive\r\n" +
                  auth);
}

// The Authorization line comes after Content-type and Content-length, and the body follows the
// blank line with no line end after it.
TEST(RequestFormats, FormPostDirectAndProxy) {
    EXPECT_EQ(FormatFormPost(kDirect, "/f.cgi", "", "a=1&b=2"),
              "POST /f.cgi HTTP/1.1\r\nHost: 192.168.77.10\r\nConnection: "
              "Keep-Alive\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: "
              "7\r\n\r\na=1&b=2");
    EXPECT_EQ(FormatFormPost(kProxied, "/f.cgi", "Authorization: Basic QQ==\r\n", "x"),
              "POST http://192.168.77.10:8080/f.cgi HTTP/1.1\r\nHost: 192.168.77.10\r\nConnection: "
              "Keep-Alive\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: "
              "1\r\nAuthorization: Basic QQ==\r\n\r\nx");
}

// In the Basic upload header the Authorization line comes right after Host. In the Digest header
// it comes last, after Content-length, and has no opaque field.
TEST(RequestFormats, UploadHeadersPartAndClosing) {
    EXPECT_EQ(FormatUploadHeaderBasic(kDirect, "/goform/admin/fileUpload",
                                      "Authorization: Basic QQ==\r\n", 300),
              "POST /goform/admin/fileUpload HTTP/1.1\r\nHost: 192.168.77.10\r\nAuthorization: "
              "Basic QQ==\r\nConnection: Keep-Alive\r\nContent-type: multipart/form-data; "
              "boundary=" +
                  kBoundary + "\r\nContent-length: 300\r\n\r\n");
    EXPECT_EQ(FormatUploadHeaderBasic(kProxied, "/u", "", 5),
              "POST http://192.168.77.10:8080/u HTTP/1.1\r\nHost: 192.168.77.10\r\nConnection: "
              "Keep-Alive\r\nContent-type: multipart/form-data; boundary=" +
                  kBoundary + "\r\nContent-length: 5\r\n\r\n");
    const std::string digestTail =
        "Connection: Keep-Alive\r\nContent-type: multipart/form-data; boundary=" + kBoundary +
        "\r\nContent-length: 9\r\nAuthorization: Digest "
        "username=\"admin\",realm=\"GoAhead\",nonce=\"N\",uri=\"/u\",cnonce="
        "\"4c1d7e29a0b35f68c2e91d04b7a63f5e\",nc=00000001,algorithm=MD5,response=\"R\",qop="
        "\"auth\"\r\n\r\n";
    EXPECT_EQ(FormatUploadHeaderDigest(kDirect, "/u", "admin", "N", "R", 9),
              "POST /u HTTP/1.1\r\nHost: 192.168.77.10\r\n" + digestTail);
    EXPECT_EQ(FormatUploadHeaderDigest(kProxied, "/u", "admin", "N", "R", 9),
              "POST http://192.168.77.10:8080/u HTTP/1.1\r\nHost: 192.168.77.10\r\n" + digestTail);
    // The part header opens with two dashes and the boundary; the closing puts a line end before
    // the boundary and two dashes after it, as multipart bodies need.
    EXPECT_EQ(FormatUploadPartHeader("fw.bin"),
              "--" + kBoundary +
                  "\r\nContent-Disposition: attachment; name=\"\"; "
                  "filename=\"fw.bin\"\r\nContent-Type: application/x-zip\r\n"
                  "Content-Transfer-Encoding: binary\r\n\r\n");
    EXPECT_EQ(FormatUploadClosing(), "\r\n--" + kBoundary + "--\r\n");
}

// The zone after the percent sign is left out of the Host line; it names only a local interface.
TEST(RequestFormats, Ipv6ZoneStaysLocal) {
    const HttpTarget target{"fe80::1%eth0", 80, "", 0};
    EXPECT_EQ(FormatGetRequest(target, "/", ""),
              "GET / HTTP/1.1\r\nHost: fe80::1\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST(Digest, ResponseForKnownValues) {
    // Reference values computed independently with Python's hashlib.
    const Credential cred = ParseCredentialText("d:secret");
    const std::string ha1 = DigestHa1(cred, "admin");
    EXPECT_EQ(ha1, "602ffbb94f435de985482db32401d0f2");
    EXPECT_EQ(DigestResponse(ha1, "0123abcd", "GET", "/cgi-bin/test.cgi?x=1"),
              "5b57b3285a7b895b6791ec69e606dbf4");
    // The same HA1 and nonce with POST and the upload path give a different response, so method
    // and uri both enter the hash.
    EXPECT_EQ(DigestResponse(ha1, "0123abcd", "POST", "/goform/admin/fileUpload"),
              "b649ea53adaca8709ce8076e6c4f41f5");
    // "D:" carries HA1 itself.
    EXPECT_EQ(DigestHa1(ParseCredentialText("D:" + ha1), "anyone"), ha1);
}

// The challenge may begin with the header name, with just the scheme or with the bare nonce. A
// missing opaque comes back empty, a 199-character nonce is accepted and a 200-character one
// refused, and an unterminated quote fails.
TEST(Digest, ChallengeValues) {
    std::string nonce, opaque;
    EXPECT_TRUE(ParseDigestChallenge(
        "WWW-Authenticate: Digest realm=\"GoAhead\", nonce=\"abc\", opaque=\"xyz\"", nonce,
        opaque));
    EXPECT_EQ(nonce, "abc");
    EXPECT_EQ(opaque, "xyz");
    EXPECT_TRUE(ParseDigestChallenge("Digest nonce=\"n2\", qop=\"auth\"", nonce, opaque));
    EXPECT_EQ(nonce, "n2");
    EXPECT_EQ(opaque, "");
    EXPECT_TRUE(ParseDigestChallenge(std::string("nonce=\"") + std::string(199, 'a') + "\"", nonce,
                                     opaque));
    EXPECT_FALSE(ParseDigestChallenge(std::string("nonce=\"") + std::string(200, 'a') + "\"", nonce,
                                      opaque));
    EXPECT_FALSE(ParseDigestChallenge("nonce=\"unterminated", nonce, opaque));
}

// Only the exact tags b:, d:, B: and D: are read; anything else, other letters before a colon
// included, is a Basic password kept whole, and empty text is an empty Basic password.
TEST(Credentials, TagsAreReadFromTheFirstTwoCharacters) {
    const struct {
        const char* text;
        CredentialScheme scheme;
        const char* secret;
    } cases[] = {
        {"b:pw", CredentialScheme::kBasicPassword, "pw"},
        {"d:pw", CredentialScheme::kDigestPassword, "pw"},
        {"B:dG9r", CredentialScheme::kBasicToken, "dG9r"},
        {"D:abcd", CredentialScheme::kDigestHa1, "abcd"},
        {"pw", CredentialScheme::kBasicPassword, "pw"},
        {"x:pw", CredentialScheme::kBasicPassword, "x:pw"},
        {"", CredentialScheme::kBasicPassword, ""},
    };
    for (const auto& c : cases) {
        const Credential cred = ParseCredentialText(c.text);
        EXPECT_EQ(cred.scheme, c.scheme) << c.text;
        EXPECT_EQ(cred.secret, c.secret) << c.text;
    }
    // A password that merely looks tagged is protected; others stay as they are.
    EXPECT_EQ(UntaggedBasic("d:secret"), "b:d:secret");
    EXPECT_EQ(UntaggedBasic("B:x"), "b:B:x");
    EXPECT_EQ(UntaggedBasic("secret"), "secret");
    // "e:" is not a tag, so the text already reads as a plain password and is returned unchanged.
    EXPECT_EQ(UntaggedBasic("e:secret"), "e:secret");
}

}  // namespace
}  // namespace vistrel
