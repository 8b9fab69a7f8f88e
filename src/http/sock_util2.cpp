/*
 * Wraps POSIX sockets for the HTTP client. It resolves a host to its first IPv4 or IPv6 address,
 * connects with a bounded non-blocking connect, and receives, sends and closes with poll-based
 * waits. The connect, receive and send calls take an optional SockHooks table: its read and write
 * replace recv and send, a positive pending count skips the poll, and its connected hook runs once
 * the TCP connection stands. Results are a count or descriptor on success, kSockFail on failure,
 * or kSockTimeout with errno set to kSockTimeoutErrno.
 */
#include "http/sock_util2.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/diag.h"

namespace vistrel {

namespace {

// Prefixes each diagnostic with this file's name and the calling source line, wrapped in do-while
// so it acts as one statement after an unbraced if.
#define SOCK_DIAG(...)                                  \
    do {                                                \
        Diag("[%s(%d)]\t", "sock_util2.cpp", __LINE__); \
        Diag(__VA_ARGS__);                              \
    } while (0)

// Converts seconds to poll milliseconds. A negative value becomes -1, an unlimited wait, and
// values whose product would pass INT_MAX clamp to INT_MAX; 5 gives 5000.
int PollMillis(int timeoutSec) {
    if (timeoutSec < 0) {
        return -1;
    }
    return timeoutSec > INT_MAX / 1000 ? INT_MAX : timeoutSec * 1000;
}

// Hook read lengths are int, so sizes past INT_MAX are cut to INT_MAX and the hook just returns
// fewer bytes than asked.
int ClampLength(size_t length) {
    return length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace

// Codes of zero or below are taken as getaddrinfo errors and positive ones as errno values. The
// text sits in a per-thread buffer, so it stays valid until the same thread calls again.
const char* SockErrorText(int code) {
    thread_local char text[1024];
    if (code <= 0) {
        std::snprintf(text, sizeof text, "%s", gai_strerror(code));
        return text;
    }
    // strerror_r may write into the scratch buffer and return it, so the
    // copy never reads and writes the same bytes.
    char scratch[1024];
    std::snprintf(text, sizeof text, "%s", strerror_r(code, scratch, sizeof scratch));
    return text;
}

int SockPoll(int sock, short events, int timeoutSec) {
    return SockPollMs(sock, events, PollMillis(timeoutSec));
}

int SockPollMs(int sock, short events, int timeoutMs) {
    pollfd pfd{sock, events, 0};
    for (;;) {
        // A signal restarts the wait with the full time-out, so repeated signals can stretch the
        // total wait.
        const int n = ::poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
        // Any returned event counts as ready, including POLLERR and POLLHUP, so callers find out
        // about errors from the getsockopt or recv that follows.
        if (n > 0) {
            return 1;
        }
        if (n == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int SockResolve(const char* host, unsigned port, const addrinfo* hints, sockaddr_storage* address,
                int* family, socklen_t* length) {
    if (host == nullptr || *host == '\0' || address == nullptr || family == nullptr ||
        length == nullptr) {
        return kSockFail;
    }
    char portText[16];
    // The port is cut to 16 bits before it becomes text, so 70000 becomes 70000 - 65536 = 4464.
    std::snprintf(portText, sizeof portText, "%d", static_cast<int>(static_cast<uint16_t>(port)));
    // Cleared first so the caller sees zeros when no entry qualifies.
    std::memset(address, 0, sizeof *address);
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host, portText, hints, &list);
    if (rc != 0) {
        SOCK_DIAG("Cannot resolve address [%s] and port [%s], error %d: %s\n", host, portText, rc,
                  SockErrorText(rc));
        return kSockFail;
    }
    // Takes the first IPv4 or IPv6 entry that fits in sockaddr_storage. If none does, the function
    // still returns 0 and leaves family and length untouched, which SockResolveStream detects by
    // its zero family.
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) &&
            ai->ai_addrlen <= sizeof *address) {
            std::memcpy(address, ai->ai_addr, ai->ai_addrlen);
            *family = ai->ai_family;
            *length = ai->ai_addrlen;
            break;
        }
    }
    ::freeaddrinfo(list);
    return 0;
}

void SockSetBlocking(int sock, bool blocking) {
    // Reads the current flags so that only O_NONBLOCK changes; if F_GETFL fails, the socket is
    // left as it is.
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags >= 0) {
        ::fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    }
}

int SockConnectTimeout(int sock, const sockaddr* address, socklen_t length, int timeoutSec) {
    if (sock < 0 || address == nullptr || length <= 0) {
        return kSockFail;
    }
    // Non-blocking, so connect returns at once and the wait is bounded by the poll below instead
    // of the system's own connect time-out.
    SockSetBlocking(sock, false);
    int pending = 0;
    if (::connect(sock, address, length) != 0) {
        // EINTR is handled like EINPROGRESS: the attempt carries on in the background and the poll
        // waits for its outcome.
        if (errno != EINPROGRESS && errno != EINTR) {
            return kSockFail;
        }
        const int ready = SockPoll(sock, POLLIN | POLLOUT, timeoutSec);
        // These early returns leave the socket non-blocking; SockConnect closes the socket on any
        // nonzero result.
        if (ready == 0) {
            errno = kSockTimeoutErrno;
            return kSockTimeout;
        }
        if (ready < 0) {
            Diag("select/poll error: sockfd not set\n");
            return kSockFail;
        }
        // Readiness alone does not say whether the connect worked; SO_ERROR holds its result, and
        // 0 means success.
        socklen_t size = sizeof pending;
        if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
            return kSockFail;
        }
    }
    // Blocking mode is restored before the result is judged, so a connected socket is handed on in
    // blocking mode. A pending connect error becomes errno.
    SockSetBlocking(sock, true);
    if (pending != 0) {
        errno = pending;
        return kSockFail;
    }
    return 0;
}

std::optional<SockAddress> SockResolveStream(const char* host, unsigned port) {
    // AF_UNSPEC lets the resolver return both IPv4 and IPv6 entries, and SOCK_STREAM limits them
    // to TCP.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    SockAddress resolved;
    // family starts at 0 in SockAddress, so a zero after a successful SockResolve means no usable
    // entry was found.
    if (SockResolve(host, port, &hints, &resolved.address, &resolved.family, &resolved.length) !=
            0 ||
        resolved.family == 0) {
        return std::nullopt;
    }
    return resolved;
}

void SockSetSendTimeout(int sock, int timeoutSec) {
    // Zero or a negative value leaves the system default of no send time-out.
    if (timeoutSec > 0) {
        timeval tv{timeoutSec, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
}

int SockConnect(int sock, const char* host, unsigned port, int timeoutSec, const SockHooks* hooks) {
    const std::optional<SockAddress> resolved = SockResolveStream(host, port);
    if (!resolved) {
        if (sock >= 0) {
            ::close(sock);
        }
        return kSockFail;
    }
    // A socket passed in is used as given; otherwise one is made for the resolved family, so an
    // IPv6 address gets an IPv6 socket.
    if (sock < 0) {
        sock = ::socket(resolved->family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (sock < 0) {
            return kSockFail;
        }
    }
    if (SockConnectTimeout(sock, reinterpret_cast<const sockaddr*>(&resolved->address),
                           resolved->length, timeoutSec) != 0) {
        ::close(sock);
        return kSockFail;
    }
    // The send time-out and the connected hook come only after TCP connects; with the TLS hooks,
    // that hook is where the handshake runs.
    SockSetSendTimeout(sock, timeoutSec);
    if (hooks != nullptr && hooks->connected != nullptr) {
        hooks->connected(hooks->context, sock);
    }
    return sock;
}

int SockRecvTimeout(int sock, void* buffer, size_t length, int flags, int timeoutSec,
                    const SockHooks* hooks) {
    if (sock < 0) {
        SOCK_DIAG("invalid socket\n");
        return kSockFail;
    }
    // A layer that already holds decrypted bytes leaves the socket silent, so polling would wait
    // for data that has already arrived; the poll is skipped then.
    const bool buffered =
        hooks != nullptr && hooks->pending != nullptr && hooks->pending(hooks->context) > 0;
    if (!buffered) {
        const int ready = SockPoll(sock, POLLIN, timeoutSec);
        if (ready == 0) {
            errno = kSockTimeoutErrno;
            SOCK_DIAG("timout in select to recv\n");
            return kSockTimeout;
        }
        if (ready < 0) {
            SOCK_DIAG("select/poll error: sockfd not set\n");
            return kSockFail;
        }
    }
    // The flags argument reaches only plain recv; a read hook never sees it.
    if (hooks != nullptr && hooks->read != nullptr) {
        return hooks->read(hooks->context, buffer, ClampLength(length));
    }
    // recv returns 0 when the peer closed and -1 with errno on failure, and both are passed
    // through unchanged.
    const ssize_t n = ::recv(sock, buffer, length, flags);
    return static_cast<int>(n);
}

int SockRecvN(int sock, void* buffer, size_t length, int flags, int timeoutSec,
              const SockHooks* hooks) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // Cleared so a failure is never judged by an errno left over from an earlier call.
        errno = 0;
        const int n = SockRecvTimeout(sock, bytes + done, length - done, flags, timeoutSec, hooks);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A time-out or failure discards the count already received, and the caller sees only
            // the code.
            return errno == kSockTimeoutErrno ? kSockTimeout : kSockFail;
        }
        // A closed peer ends the loop early, so the result can be smaller than length: 100 bytes
        // asked with 60 sent before the close returns 60.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int SockSendN(int sock, const void* buffer, size_t length, int flags, const SockHooks* hooks) {
    // The hook length and the return value are int, so larger buffers are refused up front.
    if (length > static_cast<size_t>(INT_MAX)) {
        return kSockFail;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) {
        errno = 0;
        int n;
        if (hooks != nullptr && hooks->write != nullptr) {
            n = hooks->write(hooks->context, bytes + done, static_cast<int>(length - done));
        } else {
            // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
            // SIGPIPE.
            n = static_cast<int>(::send(sock, bytes + done, length - done, flags | MSG_NOSIGNAL));
        }
        // A zero-byte write counts as failure, so a layer that stops taking data cannot spin this
        // loop.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return kSockFail;
        }
        done += static_cast<size_t>(n);
    }
    // Success always reports the full length, never a partial count.
    return static_cast<int>(length);
}

void SockClose(int sock) {
    if (sock < 0) {
        return;
    }
    // Non-blocking, so the drain below takes only what has already arrived.
    SockSetBlocking(sock, false);
    ::shutdown(sock, SHUT_WR);
    // Bounded: a peer that keeps sending must not hold the close.
    char discard[256];
    // At most 4096 reads of 256 bytes, 1,048,576 bytes in all, are discarded before the close.
    for (int i = 0; i < 4096 && ::recv(sock, discard, sizeof discard, 0) > 0; ++i) {
    }
    ::close(sock);
}

}  // namespace vistrel
