// The CGI conventions: host and transport choice, the access probe, the
// credential text and the request runner's judgement.
#include <gtest/gtest.h>

#include <string>

#include "http/cgi_call.h"

namespace vistrel {
namespace {

// Feeds fixed inputs to the CGI helpers and compares their return values. The answer judge turns a
// reply text into a code. Each host rule yields one form of the camera's address. The web mode and
// port flags decide TLS for normal and extraction use. Probe answers are read into limit and auth
// strings. Limit and auth values of that kind then pick the tag put on a password. Each test
// stands alone, so no call order matters; in this first one a reply holding both the page-missing
// text and Unauthorized is judged -3, not -1.
TEST(CgiJudge, PageMissingBeforeUnauthorized) {
    // A plain 200 answer is judged 0, the code the command line reports as success.
    EXPECT_EQ(CgiJudgeAnswer("HTTP/1.1 200 OK\r\n\r\nok"), 0);
    // The Unauthorized status line gives -1; the same words in lower case are judged 0 below, so
    // the match is exact.
    EXPECT_EQ(CgiJudgeAnswer("HTTP/1.1 401 Unauthorized\r\n\r\n"), -1);
    EXPECT_EQ(CgiJudgeAnswer("401 unauthorized"), 0);  // case-sensitive
    EXPECT_EQ(CgiJudgeAnswer("Site or Page Not Found ... Unauthorized"), -3);
}

TEST(CgiHost, Rules) {
    CgiCamera cam;
    cam.ipAddress = "192.168.77.20";
    cam.ipv6Address = "2001:db8::20/64";
    // A model letter other than u, U, v or V leaves rule kB on the IPv4 address.
    cam.modelType = 'x';
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kA), "192.168.77.20");
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kB), "192.168.77.20");
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kC), "2001:db8::20");
    // Passing true as the third argument turns rule kC back to the IPv4 address.
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kC, true), "192.168.77.20");
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kD), "192.168.77.20");
    // Any of these four model letters switches rule kB to the IPv6 address, with its /64 removed.
    for (char m : {'u', 'U', 'v', 'V'}) {
        cam.modelType = m;
        EXPECT_EQ(CgiHostText(cam, CgiHostRule::kB), "2001:db8::20");
    }
    cam.ipAddress = "10.20.30.40";
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kA), "2001:db8::20");
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kAPrime), "2001:db8::20");
    // Prefixes of any length are cut at the "/".
    for (const char* text : {"2001:db8::20/8", "2001:db8::20/128", "2001:db8::20"}) {
        cam.ipv6Address = text;
        EXPECT_EQ(CgiHostText(cam, CgiHostRule::kA), "2001:db8::20") << text;
    }
    // A link-local address gets the interface the camera answered on.
    cam.ipv6Address = "fe80::2a0:1ff:fe02:304/64";
    // Without an interface name the link-local address comes back bare, with only the prefix
    // length cut.
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kC), "fe80::2a0:1ff:fe02:304");
    cam.interfaceName = "veth1";
    // The interface name follows a percent sign, the zone form of an IPv6 address.
    EXPECT_EQ(CgiHostText(cam, CgiHostRule::kC), "fe80::2a0:1ff:fe02:304%veth1");
}

// Modes 2 and 8 with no flags set choose TLS for both uses; mode 4 chooses it only for extraction,
// and only when the HTTPS flag is set; modes 1, 3 and 0 choose neither in these rows.
TEST(CgiTls, WebModeRule) {
    const struct {
        uint32_t mode;
        uint16_t http, https;
        bool standard, extraction;
    } cases[] = {{1, 0, 1, false, false}, {2, 0, 0, true, true}, {4, 1, 0, false, false},
                 {4, 1, 1, false, true},  {8, 0, 0, true, true}, {3, 0, 1, false, false},
                 {0, 0, 0, false, false}};
    for (const auto& c : cases) {
        CgiCamera cam;
        cam.webMode = c.mode;
        cam.webHttpFlag = c.http;
        cam.webHttpsFlag = c.https;
        EXPECT_EQ(CgiUseTls(cam), c.standard) << c.mode;
        EXPECT_EQ(CgiUseTlsForExtraction(cam), c.extraction) << c.mode;
    }
}

// With test404 true, an answer containing 404 sets both values to "0" instead of reading the keys;
// with it false the same answer is read as usual.
TEST(CgiProbe, AnswerValues) {
    const struct {
        const char* answer;
        bool test404;
        const char* limit;
        const char* auth;
    } cases[] = {
        {"IsAuth=2\nIsLimit=1\n", true, "1", "2"},
        {"x 404 y IsAuth=2 IsLimit=1", true, "0", "0"},
        {"x 404 y IsAuth=2 IsLimit=1", false, "1", "2"},
        {"IsAuth IsLimit", true, "-", "-"},  // no "=": nothing is read
        {"IsLimit=", true, "-", "-"},        // nothing after the key
        {"IsAuth=1", true, "-", "1"},
    };
    for (const auto& c : cases) {
        // Both values start as "-", so a key the reader leaves alone still shows "-" afterwards.
        std::string limit = "-", auth = "-";
        CgiReadProbeAnswer(c.answer, c.test404, limit, auth);
        EXPECT_EQ(limit, c.limit) << c.answer;
        EXPECT_EQ(auth, c.auth) << c.answer;
    }
}

// Auth 2 gives the Digest tag with limit 1, or with limit 0 over TLS; auth 1 with limit 0 gives
// the Basic tag only over TLS; every other row returns the password untagged.
TEST(CgiProbe, ChoosesTheScheme) {
    const struct {
        const char* auth;
        const char* limit;
        bool tls;
        const char* text;
    } cases[] = {
        {"2", "1", false, "d:pw"}, {"2", "0", true, "d:pw"}, {"2", "2", false, "pw"},
        {"1", "0", false, "pw"},   {"1", "0", true, "b:pw"}, {"", "", false, "pw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CgiCredentialText("pw", c.limit, c.auth, c.tls), c.text)
            << c.auth << "/" << c.limit;
    }
    // Untagged, a password that begins like a tag is still sent whole as Basic.
    EXPECT_EQ(CgiCredentialText("d:pw", "", "", false), "b:d:pw");
}

}  // namespace
}  // namespace vistrel
