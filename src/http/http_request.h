#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_auth.h"
#include "http/http_stream.h"

namespace vistrel {

inline constexpr int kHttpFail = -1;
inline constexpr int kHttpProbeRefused = -2;  // probe answered without challenge or 200 OK
inline constexpr int kHttpExchangeFailed = -2;
inline constexpr int kHttpNoBuffer = -6;
// The Digest probe's answer is read with this fixed time-out.
inline constexpr int kDigestProbeTimeoutSec = 60;
// The form POST, body included, must fit this buffer with its terminator.
inline constexpr size_t kFormPostBufferSize = 4096;
// A GET is built in a buffer of the path's length plus this.
inline constexpr size_t kGetBufferExtra = 1024;

// Where a request goes: the camera, and optionally a proxy that the
// connection is made to instead (the request line then holds the full URL).
struct HttpTarget {
    std::string host;
    uint16_t port = 80;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    bool UsesProxy() const { return !proxyHost.empty(); }
};

// Host header text: the host without an IPv6 zone ("%eth0" is local only).
std::string HttpHostHeader(std::string_view host);

// Request texts, byte for byte as the cameras expect them.
std::string FormatGetRequest(const HttpTarget& target, std::string_view path,
                             std::string_view authLine);
std::string FormatDigestProbe(const HttpTarget& target, std::string_view path);
std::string FormatDigestGet(const HttpTarget& target, std::string_view path, std::string_view user,
                            std::string_view nonce, std::string_view response,
                            std::string_view opaque);
std::string FormatFormPost(const HttpTarget& target, std::string_view path,
                           std::string_view authLine, std::string_view body);

// The Basic authorization line for a Basic credential (ready token or
// user:password); empty when there is nothing to send. 0, or -1 when the
// line does not fit its buffer.
int BasicAuthLine(const Credential& credential, std::string_view user, std::string& line);

// Outcome of the unauthenticated Digest probe.
enum class ProbeOutcome { kChallenge, kPlainOk, kRefused, kFailed };
// Sends the probe GET for path on the connection and reads its answer.
ProbeOutcome DigestProbe(HttpStream& conn, const HttpTarget& target, std::string_view path,
                         std::string& nonce, std::string& opaque);

// Connects (to the proxy when one is given) and sends a GET. 0 with the open
// connection in conn, -1 on failure, -2 when the Digest probe was answered
// with neither a challenge nor "200 OK".
int HttpGetOpen(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                std::string_view credential, std::string_view path, int timeoutSec,
                std::unique_ptr<HttpStream>& conn);
int HttpGetPlain(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                 std::string_view password, std::string_view path, int timeoutSec,
                 std::unique_ptr<HttpStream>& conn);
int HttpPostForm(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                 std::string_view password, std::string_view path, std::string_view body,
                 int timeoutSec, std::unique_ptr<HttpStream>& conn);

// One GET and its response: bytes in the buffer, -6 without buffer, -2 for
// any failure of the exchange.
int HttpGet(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
            std::string_view credential, std::string_view path, char* buffer, size_t size,
            int timeoutSec);
// The same over sockets, through the hooks (TLS) or plain without them.
int HttpGet(const char* path, const char* host, uint16_t port, const char* user,
            const char* credential, char* buffer, size_t size, const char* proxyHost,
            uint16_t proxyPort, int timeoutSec, const SockHooks* hooks);

}  // namespace vistrel
