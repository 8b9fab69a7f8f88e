#pragma once

#include <memory>

#include "http/sock_util2.h"

namespace vistrel {

// One TLS client connection object: the hook context of the TLS hooks. It
// makes a fresh OpenSSL connection for every TCP connection it is bound to
// (the Digest "200 OK" fallback opens a second one), so no TLS state is
// carried from one connection to the next.
struct TlsConnection;

// None when the library or the object cannot be made. The library is
// initialised once per process. Cameras are not verified (any certificate is
// accepted) and old ones speak old TLS: TLS 1.0 and up, security level 0,
// legacy renegotiation allowed, a missing close notification tolerated.
TlsConnection* TlsNewConnection();
// Every wait (handshake, partial records, sends) is bounded by this; 30 s
// until set.
void TlsSetTimeout(TlsConnection* connection, int timeoutSec);

// Hooks of the socket layer; context is a TlsConnection. Results as there:
// reads give bytes, 0 for the peer's close, -1 on failure and -2 (errno
// 10060) on a time-out.
int TlsConnectHook(void* context, int sock);
int TlsReadHook(void* context, void* buffer, int length);
int TlsWriteHook(void* context, const void* buffer, int length);
int TlsPendingHook(void* context);
// Sends the close notification once, before the socket is closed.
void TlsShutdownHook(void* context);

// Sends the close notification if the connection is still open, then frees.
void TlsFreeConnection(TlsConnection* connection);

// The hooks for a connection object.
SockHooks TlsHooks(TlsConnection* connection);

struct TlsConnectionDeleter {
    void operator()(TlsConnection* connection) const { TlsFreeConnection(connection); }
};
using TlsConnectionPtr = std::unique_ptr<TlsConnection, TlsConnectionDeleter>;

}  // namespace vistrel
