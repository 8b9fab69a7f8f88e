#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vistrel {

// Result codes of the socket layer: >= 0 success, -1 failure, -2 time-out.
inline constexpr int kSockFail = -1;
inline constexpr int kSockTimeout = -2;
// errno value stored on a time-out, the socket layer's "connection timed out".
inline constexpr int kSockTimeoutErrno = 10060;

using SockReadHook = int (*)(void* context, void* buffer, int length);
using SockWriteHook = int (*)(void* context, const void* buffer, int length);
using SockConnectedHook = int (*)(void* context, int sock);
// Bytes the hook's layer already holds (a TLS record read ahead); the socket is
// not polled while this is positive.
using SockPendingHook = int (*)(void* context);
// Called before the socket is closed (the TLS close notification).
using SockShutdownHook = void (*)(void* context);

// The hooks that route a connection's I/O through another layer; every member
// is optional. Plain connections pass no hooks at all.
struct SockHooks {
    SockWriteHook write = nullptr;
    SockReadHook read = nullptr;
    SockConnectedHook connected = nullptr;
    SockPendingHook pending = nullptr;
    SockShutdownHook shutdown = nullptr;
    void* context = nullptr;
};

const char* SockErrorText(int code);

int SockResolve(const char* host, unsigned port, const addrinfo* hints, sockaddr_storage* address,
                int* family, socklen_t* length);
// The first IPv4 or IPv6 address of a host for a TCP connection.
struct SockAddress {
    sockaddr_storage address{};
    int family = 0;
    socklen_t length = 0;
};
std::optional<SockAddress> SockResolveStream(const char* host, unsigned port);
int SockConnectTimeout(int sock, const sockaddr* address, socklen_t length, int timeoutSec);
// A camera that stops reading must not stall a send for ever.
void SockSetSendTimeout(int sock, int timeoutSec);
// Returns the connected socket or -1. A socket passed in is closed on failure.
int SockConnect(int sock, const char* host, unsigned port, int timeoutSec,
                const SockHooks* hooks = nullptr);
int SockRecvTimeout(int sock, void* buffer, size_t length, int flags, int timeoutSec,
                    const SockHooks* hooks = nullptr);
int SockRecvN(int sock, void* buffer, size_t length, int flags, int timeoutSec,
              const SockHooks* hooks = nullptr);
int SockSendN(int sock, const void* buffer, size_t length, int flags,
              const SockHooks* hooks = nullptr);
void SockSetBlocking(int sock, bool blocking);
// Orderly close: lets the peer see the end of our data, drops what already
// arrived without waiting, closes.
void SockClose(int sock);

// Waits for the events on one socket; 1 ready, 0 time-out, -1 failure. A
// negative time-out waits without limit, 0 polls once.
int SockPoll(int sock, short events, int timeoutSec);
// The same with a time-out in milliseconds.
int SockPollMs(int sock, short events, int timeoutMs);

}  // namespace vistrel
