/*
 * Builds HTTP/1.1 request texts and sends them on connections from an HttpStreamOpener, choosing
 * Basic or Digest authentication from the credential text. RequestLine supplies the start line and
 * Host header that every request shares, and it puts the absolute URL in the start line when a
 * proxy is set. Each sender formats and size-checks the whole request before any connection is
 * opened. It then connects to the proxy or the host and passes the text to SendOrClose, which
 * drops the connection on a short send. For Digest, an unauthenticated probe on the same
 * connection yields nonce and opaque before the authenticated GET is sent there. HttpGet pairs
 * HttpGetOpen with HttpReadResponse for one complete exchange.
 */
#include "http/http_request.h"

#include "http/http_response.h"
#include "platform/diag.h"

namespace vistrel {

namespace {

std::string RequestLine(std::string_view method, const HttpTarget& target, std::string_view path) {
    std::string line(method);
    line += ' ';
    if (target.UsesProxy()) {
        line += "http://" + HttpHostHeader(target.host) + ":" + std::to_string(target.port);
    }
    line += path;
    line += " HTTP/1.1\r\nHost: " + HttpHostHeader(target.host) + "\r\n";
    return line;
}

// The field order and quoting are fixed. Realm, client nonce and nc are constants rather than
// values taken from the challenge. The uri field repeats the path exactly as it appears in the
// request line.
std::string DigestGetWith(const HttpTarget& target, std::string_view path, std::string_view user,
                          std::string_view nonce, std::string_view response,
                          std::string_view opaque) {
    std::string r = RequestLine("GET", target, path);
    r += "DNT: 1\r\nConnection: Keep-Alive\r\nAuthorization: Digest username=\"";
    r += user;
    r += "\",realm=\"";
    r += kDigestRealm;
    r += "\",nonce=\"";
    r += nonce;
    r += "\",uri=\"";
    r += path;
    r += "\",cnonce=\"";
    r += kDigestClientNonce;
    r += "\",nc=00000001,algorithm=MD5,response=\"";
    r += response;
    r += "\",qop=\"auth\",opaque=\"";
    r += opaque;
    r += "\"\r\n\r\n";
    return r;
}

// The GET and Digest GET texts must fit the buffer they were built in.
bool FitsGetBuffer(const std::string& request, std::string_view path) {
    // The +1 counts a terminator. Example: a 20-byte path allows a request of at most 1043
    // characters (20 + 1024 - 1).
    return request.size() + 1 <= path.size() + kGetBufferExtra;
}

// Returns 0 only when every byte was sent. A short or failed send closes and releases the
// connection, so the caller gets an empty conn together with kHttpFail.
int SendOrClose(std::unique_ptr<HttpStream>& conn, const std::string& text) {
    if (conn->SendAll(text.data(), text.size()) != static_cast<int>(text.size())) {
        conn->Close();
        conn.reset();
        return kHttpFail;
    }
    return 0;
}

}  // namespace

// Cuts at the first '%'. Without one, find gives npos and substr keeps the whole host. Example:
// "fe80::1%eth0" becomes "fe80::1".
std::string HttpHostHeader(std::string_view host) {
    const size_t zone = host.find('%');
    return std::string(host.substr(0, zone));
}

// authLine is either empty or a full line ending in \r\n, so the final \r\n always forms the empty
// line that closes the header block.
std::string FormatGetRequest(const HttpTarget& target, std::string_view path,
                             std::string_view authLine) {
    std::string r = RequestLine("GET", target, path);
    r += "Connection: Keep-Alive\r\n";
    r += authLine;
    r += "\r\n";
    return r;
}

std::string FormatDigestProbe(const HttpTarget& target, std::string_view path) {
    return RequestLine("GET", target, path) + "DNT: 1\r\nConnection: Keep-Alive\r\n\r\n";
}

std::string FormatDigestGet(const HttpTarget& target, std::string_view path, std::string_view user,
                            std::string_view nonce, std::string_view response,
                            std::string_view opaque) {
    return DigestGetWith(target, path, user, nonce, response, opaque);
}

// Content-length counts the body's bytes exactly as given. The body follows the blank line
// unchanged, so it must already be form-encoded.
std::string FormatFormPost(const HttpTarget& target, std::string_view path,
                           std::string_view authLine, std::string_view body) {
    std::string r = RequestLine("POST", target, path);
    r += "Connection: Keep-Alive\r\nContent-type: application/x-www-form-urlencoded\r\n";
    r += "Content-length: " + std::to_string(body.size()) + "\r\n";
    r += authLine;
    r += "\r\n";
    r += body;
    return r;
}

int BasicAuthLine(const Credential& credential, std::string_view user, std::string& line) {
    line.clear();
    // A ready token is sent as it is, and an empty token sends no line. The line plus its
    // terminator must fit kBasicLineSize: 21 bytes of prefix and 2 of CRLF leave room for a token
    // of at most 76 characters.
    if (credential.scheme == CredentialScheme::kBasicToken) {
        if (!credential.secret.empty()) {
            line = "Authorization: Basic " + credential.secret + "\r\n";
            if (line.size() + 1 > kBasicLineSize) {
                line.clear();
                return kHttpFail;
            }
        }
        return 0;
    }
    // With neither user nor password, no Authorization line is sent.
    if (user.empty() && credential.secret.empty()) {
        return 0;
    }
    // HttpBasicHeader writes into this fixed buffer and fails when the encoded user:password line
    // and its terminator do not fit. line stays empty in that case.
    char buffer[kBasicLineSize];
    const std::string u(user);
    if (HttpBasicHeader(u.c_str(), credential.secret.c_str(), "Authorization", buffer,
                        sizeof buffer) < 0) {
        return kHttpFail;
    }
    line = buffer;
    return 0;
}

// Sends the GET without credentials on conn. A failed send is only logged; the read that follows
// decides the outcome.
ProbeOutcome DigestProbe(HttpStream& conn, const HttpTarget& target, std::string_view path,
                         std::string& nonce, std::string& opaque) {
    const std::string probe = FormatDigestProbe(target, path);
    if (conn.SendAll(probe.data(), probe.size()) < 0) {
        Diag("digest probe for %.*s not sent\n", static_cast<int>(path.size()), path.data());
    }
    // One byte stays free so the answer is always terminated text.
    char answer[1024];
    // The whole answer, header and body, is read into the stack buffer with the fixed probe
    // time-out rather than the caller's.
    const int n = HttpReadResponse(conn, answer, sizeof answer - 1, kDigestProbeTimeoutSec);
    if (n < 0) {
        return ProbeOutcome::kFailed;
    }
    const std::string_view text(answer, static_cast<size_t>(n));
    // Any "401 Unauthorized" means a challenge. Otherwise "200 OK" means the page is open, and
    // anything else is refused. Matching ignores case and may hit text in the body.
    if (FindTextNoCase(text, "401 Unauthorized") == std::string_view::npos) {
        return FindTextNoCase(text, "200 OK") != std::string_view::npos ? ProbeOutcome::kPlainOk
                                                                        : ProbeOutcome::kRefused;
    }
    // A nonce or opaque that is unclosed or 200 characters or longer counts as a failure. Values
    // that are missing stay empty and still count as a challenge.
    if (!ParseDigestChallenge(text, nonce, opaque)) {
        return ProbeOutcome::kFailed;
    }
    return ProbeOutcome::kChallenge;
}

// Always uses Basic with a plain password. It is called directly, and also as the fallback when a
// Digest probe finds the page open.
int HttpGetPlain(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                 std::string_view password, std::string_view path, int timeoutSec,
                 std::unique_ptr<HttpStream>& conn) {
    conn.reset();
    std::string authLine;
    if (BasicAuthLine({CredentialScheme::kBasicPassword, std::string(password)}, user, authLine) !=
        0) {
        return kHttpFail;
    }
    const std::string request = FormatGetRequest(target, path, authLine);
    if (!FitsGetBuffer(request, path)) {
        return kHttpFail;
    }
    conn = target.UsesProxy() ? opener.Open(target.proxyHost, target.proxyPort, timeoutSec)
                              : opener.Open(target.host, target.port, timeoutSec);
    return SendOrClose(conn, request);
}

int HttpGetOpen(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                std::string_view credential, std::string_view path, int timeoutSec,
                std::unique_ptr<HttpStream>& conn) {
    conn.reset();
    // The first two characters of the credential select the scheme. Only the two Digest schemes
    // take the probe path below.
    const Credential cred = ParseCredentialText(credential);
    if (!IsDigest(cred.scheme)) {
        // Everything is checked before the connection is made, so a request
        // that cannot be built sends nothing.
        std::string authLine;
        if (BasicAuthLine(cred, user, authLine) != 0) {
            return kHttpFail;
        }
        const std::string request = FormatGetRequest(target, path, authLine);
        if (!FitsGetBuffer(request, path)) {
            return kHttpFail;
        }
        conn = target.UsesProxy() ? opener.Open(target.proxyHost, target.proxyPort, timeoutSec)
                                  : opener.Open(target.host, target.port, timeoutSec);
        return SendOrClose(conn, request);
    }
    // The first size check uses a 32-character zero response with empty nonce and opaque, so a
    // request that cannot fit is refused before connecting. The real request is checked again once
    // the challenge values are known.
    const std::string ha1 = DigestHa1(cred, user);
    const std::string placeholder(32, '0');
    if (!FitsGetBuffer(DigestGetWith(target, path, user, "", placeholder, ""), path)) {
        return kHttpFail;
    }
    // The probe and the authenticated GET share this one connection, so the peer must keep it open
    // after its 401.
    conn = target.UsesProxy() ? opener.Open(target.proxyHost, target.proxyPort, timeoutSec)
                              : opener.Open(target.host, target.port, timeoutSec);
    std::string nonce, opaque;
    const ProbeOutcome outcome = DigestProbe(*conn, target, path, nonce, opaque);
    if (outcome != ProbeOutcome::kChallenge) {
        conn->Close();
        conn.reset();
        if (outcome == ProbeOutcome::kPlainOk) {
            // The page needs no credentials: a fresh connection without them.
            return HttpGetPlain(opener, target, "", "", path, timeoutSec, conn);
        }
        // Both results leave conn empty: kHttpProbeRefused when the answer had neither 401 nor
        // 200, and kHttpFail for a failed read or an unparsable challenge.
        return outcome == ProbeOutcome::kRefused ? kHttpProbeRefused : kHttpFail;
    }
    // DigestResponse hashes HA1 with the server's nonce, the method GET and the same path that the
    // uri field carries.
    const std::string request =
        DigestGetWith(target, path, user, nonce, DigestResponse(ha1, nonce, "GET", path), opaque);
    if (!FitsGetBuffer(request, path)) {
        conn->Close();
        conn.reset();
        return kHttpFail;
    }
    return SendOrClose(conn, request);
}

// The form POST is bounded by kFormPostBufferSize, body and terminator included, unlike a GET,
// whose limit grows with the path.
int HttpPostForm(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                 std::string_view password, std::string_view path, std::string_view body,
                 int timeoutSec, std::unique_ptr<HttpStream>& conn) {
    conn.reset();
    std::string authLine;
    if (BasicAuthLine({CredentialScheme::kBasicPassword, std::string(password)}, user, authLine) !=
        0) {
        return kHttpFail;
    }
    const std::string request = FormatFormPost(target, path, authLine, body);
    if (request.size() + 1 > kFormPostBufferSize) {
        return kHttpFail;
    }
    conn = target.UsesProxy() ? opener.Open(target.proxyHost, target.proxyPort, timeoutSec)
                              : opener.Open(target.host, target.port, timeoutSec);
    return SendOrClose(conn, request);
}

int HttpGet(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
            std::string_view credential, std::string_view path, char* buffer, size_t size,
            int timeoutSec) {
    // Checked before any connection is made, so a missing buffer causes no network traffic.
    if (buffer == nullptr) {
        return kHttpNoBuffer;
    }
    std::unique_ptr<HttpStream> conn;
    if (HttpGetOpen(opener, target, user, credential, path, timeoutSec, conn) != 0) {
        return kHttpExchangeFailed;
    }
    // conn holds the open connection here. It is closed whatever the read returns.
    const int n = HttpReadResponse(*conn, buffer, size, timeoutSec);
    conn->Close();
    return n < 0 ? kHttpExchangeFailed : n;
}

// Null C strings become empty texts, so a null proxyHost means a direct connection to host.
int HttpGet(const char* path, const char* host, uint16_t port, const char* user,
            const char* credential, char* buffer, size_t size, const char* proxyHost,
            uint16_t proxyPort, int timeoutSec, const SockHooks* hooks) {
    SocketStreamOpener opener(hooks);
    HttpTarget target{host ? host : "", port, proxyHost ? proxyHost : "", proxyPort};
    return HttpGet(opener, target, user ? user : "", credential ? credential : "", path ? path : "",
                   buffer, size, timeoutSec);
}

}  // namespace vistrel
