/*
 * Puts OpenSSL TLS beneath the socket layer's hooks. One client context, plus a socket BIO method
 * that sends with MSG_NOSIGNAL, is made once per process. Each TlsConnection pairs an SSL object
 * with a descriptor and a time-out. After the TCP connect, the connected hook runs the handshake
 * on the now non-blocking socket. The read and write hooks then loop over SSL_read and SSL_write,
 * polling for whatever OpenSSL wants, and the pending hook lets the socket layer skip its poll
 * while decrypted bytes wait. TlsFreeConnection sends the close notification and deletes the
 * object.
 */
#include "http/tls_client.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/diag.h"

namespace vistrel {

namespace {

// Releases SSL objects through SSL_free for the unique_ptr.
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A socket BIO that sends with MSG_NOSIGNAL: a camera that drops the
// connection must not kill the process with SIGPIPE.
int BioFd(BIO* bio) {
    // The descriptor is stored as an integer in the BIO's data pointer by TlsConnectHook.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int length) {
    // The retry flag is set only for would-block and signal errors, so OpenSSL reports WANT_WRITE
    // and the hooks poll and retry; any other negative result is a hard error.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(BioFd(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    // A recv result of 0 is passed on as the end of the stream.
    const ssize_t n = ::recv(BioFd(bio), data, static_cast<size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(n);
}

long BioCtrl(BIO*, int command, long, void*) {
    // Only flush reports success, since sends go straight to the socket; every other control
    // request returns 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // Marks the BIO initialised; without this OpenSSL will not read or write through it.
    BIO_set_init(bio, 1);
    return 1;
}

struct Library {
    SSL_CTX* ctx = nullptr;
    BIO_METHOD* bioMethod = nullptr;
};

const Library& TlsLibrary() {
    // call_once runs setup a single time across threads. If setup fails, ctx stays null for the
    // life of the process and every TlsNewConnection returns null.
    static Library library;
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "camsock");
        if (ctx == nullptr || method == nullptr) {
            SSL_CTX_free(ctx);
            BIO_meth_free(method);
            return;
        }
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        BIO_meth_set_write(method, BioWrite);
        BIO_meth_set_read(method, BioRead);
        BIO_meth_set_ctrl(method, BioCtrl);
        BIO_meth_set_create(method, BioCreate);
        library.ctx = ctx;
        library.bioMethod = method;
    });
    return library;
}

// Waits for what OpenSSL asked for; 1 ready, 0 time-out, -1 other error.
int WaitFor(SSL* ssl, int fd, int rc, int timeoutMs) {
    // SSL_get_error needs the return value of the call that just failed. The callers clear the
    // error queue before that call so stale entries cannot change the answer.
    const int error = SSL_get_error(ssl, rc);
    if (error == SSL_ERROR_WANT_READ) {
        return SockPollMs(fd, POLLIN, timeoutMs);
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        return SockPollMs(fd, POLLOUT, timeoutMs);
    }
    // Any other error, such as SSL_ERROR_SYSCALL or SSL_ERROR_SSL, ends the wait as a failure.
    return -1;
}

int Millis(int timeoutSec) {
    // Negative means no limit, and anything over 2,000,000 seconds clamps to 2,000,000,000 ms so
    // the product stays within int; 30 gives 30000.
    return timeoutSec < 0 ? -1 : timeoutSec > 2000000 ? 2000000000 : timeoutSec * 1000;
}

}  // namespace

struct TlsConnection {
    std::unique_ptr<SSL, SslFree> ssl;
    int fd = -1;
    // Used until TlsSetTimeout changes it.
    int timeoutSec = 30;
    bool ready = false;  // handshake done, no close notification sent yet
};

TlsConnection* TlsNewConnection() {
    // Forces the one-time library setup and refuses to make a connection when it failed.
    if (TlsLibrary().ctx == nullptr) {
        return nullptr;
    }
    return new TlsConnection;
}

void TlsSetTimeout(TlsConnection* connection, int timeoutSec) {
    if (connection != nullptr) {
        connection->timeoutSec = timeoutSec;
    }
}

int TlsConnectHook(void* context, int sock) {
    auto* c = static_cast<TlsConnection*>(context);
    if (c == nullptr) {
        return -1;
    }
    // Sends the close notification for an earlier connection of this object; the reset below then
    // frees the old SSL.
    TlsShutdownHook(c);  // a previous connection of this object, if any
    c->ssl.reset(SSL_new(TlsLibrary().ctx));
    c->fd = sock;
    c->ready = false;
    // A BIO is created only when SSL_new succeeded.
    BIO* bio = c->ssl ? BIO_new(TlsLibrary().bioMethod) : nullptr;
    if (bio == nullptr) {
        return -1;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(sock)));
    // One BIO serves both directions, and SSL_set_bio hands it to the SSL object, which frees it
    // along with itself.
    SSL_set_bio(c->ssl.get(), bio, bio);
    // The socket stays non-blocking from here on, so every later read and write goes through
    // WaitFor.
    SockSetBlocking(sock, false);
    // The whole handshake is bounded by the time-out, not each of its waits.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis(c->timeoutSec));
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(c->ssl.get());
        if (rc == 1) {
            c->ready = true;
            return 1;
        }
        int wait = -1;
        // A negative time-out keeps wait at -1, an unbounded poll.
        if (c->timeoutSec >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (WaitFor(c->ssl.get(), sock, rc, wait) != 1) {
            Diag("TLS handshake failed on socket %d\n", sock);
            // rc is 0 or negative here, so the caller sees a failure.
            return rc;
        }
    }
}

int TlsReadHook(void* context, void* buffer, int length) {
    auto* c = static_cast<TlsConnection*>(context);
    if (c == nullptr || !c->ready) {
        return -1;
    }
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(c->ssl.get(), buffer, length);
        if (n > 0) {
            return n;
        }
        // The camera's close notification reads as 0, the same as recv's end of stream.
        if (SSL_get_error(c->ssl.get(), n) == SSL_ERROR_ZERO_RETURN) {
            return 0;
        }
        // Unlike the handshake, each wait here gets the whole time-out again.
        const int ready = WaitFor(c->ssl.get(), c->fd, n, Millis(c->timeoutSec));
        if (ready == 0) {
            errno = kSockTimeoutErrno;
            return kSockTimeout;
        }
        if (ready < 0) {
            return -1;
        }
    }
}

int TlsWriteHook(void* context, const void* buffer, int length) {
    auto* c = static_cast<TlsConnection*>(context);
    if (c == nullptr || !c->ready) {
        return -1;
    }
    for (;;) {
        ERR_clear_error();
        const int n = SSL_write(c->ssl.get(), buffer, length);
        if (n > 0) {
            return n;
        }
        // A write time-out returns -1, not kSockTimeout, so the sender sees a plain failure.
        if (WaitFor(c->ssl.get(), c->fd, n, Millis(c->timeoutSec)) != 1) {
            return -1;  // failure, or a camera that stopped reading
        }
    }
}

int TlsPendingHook(void* context) {
    auto* c = static_cast<TlsConnection*>(context);
    // Reports 1 rather than a byte count, because the socket layer only tests for a positive
    // value.
    return c != nullptr && c->ready && SSL_has_pending(c->ssl.get()) ? 1 : 0;
}

void TlsShutdownHook(void* context) {
    auto* c = static_cast<TlsConnection*>(context);
    if (c == nullptr || !c->ssl) {
        return;
    }
    if (c->ready) {
        // Once, without waiting for the camera's own notification.
        ERR_clear_error();
        if (SSL_shutdown(c->ssl.get()) < 0 &&
            SSL_get_error(c->ssl.get(), -1) == SSL_ERROR_WANT_WRITE) {
            // After waiting up to one second for the socket to accept data, the notification is
            // tried once more.
            SockPollMs(c->fd, POLLOUT, 1000);
            SSL_shutdown(c->ssl.get());
        }
    }
    // Cleared even when no notification was sent, so later reads and writes through the hooks
    // fail. The SSL object remains until the next connect or deletion.
    c->ready = false;
    c->fd = -1;
}

void TlsFreeConnection(TlsConnection* connection) {
    if (connection == nullptr) {
        return;
    }
    // Sends the close notification first; deleting the object then frees the SSL through its
    // unique_ptr.
    TlsShutdownHook(connection);
    delete connection;
}

SockHooks TlsHooks(TlsConnection* connection) {
    SockHooks hooks;
    hooks.write = TlsWriteHook;
    hooks.read = TlsReadHook;
    hooks.connected = TlsConnectHook;
    hooks.pending = TlsPendingHook;
    hooks.shutdown = TlsShutdownHook;
    // The context may be null; each hook then returns -1 or 0, or does nothing.
    hooks.context = connection;
    return hooks;
}

}  // namespace vistrel
