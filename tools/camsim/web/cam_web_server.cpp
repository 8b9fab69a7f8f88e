/*
 * Serves HTTP/1.1 the way an embedded camera's web server answers, over plain TCP or TLS, with one
 * accept thread and one thread per connection. ServeOne handles each request in turn: Conn reads
 * the header block and body, credentials and per-path faults are applied, and the request goes to
 * a streaming sink or a page handler. The answer is then written in the format a fault chooses.
 * Pages, faults, the request log, the open sockets and the worker list are shared under mutex_.
 * Stop wakes every waiting thread through an eventfd and by shutting down the open sockets, then
 * joins them.
 */
#include "cam_web_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace vistrel::camsim {

namespace {

// The header block read fails once more than this is buffered without a blank line. The check runs
// before each read, so the buffer can briefly exceed it by one read.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// With the chunked fault, a 2500-byte body goes out as chunks of 3e8, 3e8 and 1f4 hex bytes,
// followed by the zero chunk.
constexpr size_t kChunkBytes = 1000;
// A stream page gets its body in pieces no larger than this, so that a page
// pacing itself waits in short steps.
constexpr size_t kStreamPieceBytes = 16 * 1024;

const char* kNotFoundBody =
    "<html><head><title>Document Error: Site or Page Not Found</title></head>\r\n"
    "<body><h2>Access Error: Site or Page Not Found</h2>\r\n"
    "<p>Cannot open URL</p></body></html>\r\n\r\n";
const char* kUnauthorizedBody =
    "<html><head><title>Document Error: Unauthorized</title></head>\r\n"
    "<body><h2>Access Error: Unauthorized</h2>\r\n"
    "<p>Access to this document requires a User ID</p></body></html>\r\n\r\n";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Text made only of blanks trims to an empty string.
std::string Trim(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    const size_t b = text.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Accepts digits only, so a sign, a blank or an empty value is refused. Fifteen digits at most
// keeps std::stoull from overflowing.
bool ParseLength(const std::string& text, size_t& value) {
    if (text.empty() || text.size() > 15 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<size_t>(std::stoull(text));
    return true;
}

// 1500 ms becomes 1 s plus 500000 µs. These limits also bound the blocking reads and writes
// OpenSSL makes, such as during the handshake.
void SetTimeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Writes to a peer that went away must not end the process.
void BlockSigpipe() {
    // The mask is per thread, so the accept thread and every connection thread call this.
    // SSL_write writes to the socket without MSG_NOSIGNAL.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

CamWebAnswer UnknownPageAnswer() {
    return {404, "Site or Page Not Found", "text/html", kNotFoundBody};
}

// One accepted connection, plain or TLS, with a read-ahead buffer.
class CamWebServer::Conn {
  public:
    // Conn does not own fd, which Serve closes, but it does own ssl and frees it. closeNotifies is
    // the server-wide counter of TLS close_notify alerts received.
    Conn(int fd, SSL* ssl, int wakeFd, int idleMs, std::atomic<size_t>& closeNotifies)
        : fd_(fd), ssl_(ssl), wakeFd_(wakeFd), idleMs_(idleMs), closeNotifies_(closeNotifies) {}
    // A close_notify is sent only after a completed handshake; a failed one just frees the
    // session.
    ~Conn() {
        if (ssl_ != nullptr) {
            if (handshakeDone_) {
                SSL_shutdown(ssl_);
            }
            SSL_free(ssl_);
        }
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool tls() const { return ssl_ != nullptr; }

    // Plain connections need no handshake. A TLS one fails here on a client that speaks plain HTTP
    // or times out.
    bool Handshake() {
        if (ssl_ == nullptr) {
            return true;
        }
        SSL_set_fd(ssl_, fd_);
        handshakeDone_ = SSL_accept(ssl_) == 1;
        return handshakeDone_;
    }

    // Bytes read into the read-ahead buffer: > 0, or 0 for close, failure,
    // idle time-out or stop.
    int Fill() {
        // Decrypted bytes already held by OpenSSL are read without polling, since the socket may
        // have nothing left to signal. Otherwise the poll also watches the wake eventfd. Stop
        // leaves that fd readable, so from then on the poll returns at once and only data that has
        // already arrived is read.
        char chunk[65536];
        if (ssl_ == nullptr || SSL_has_pending(ssl_) == 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            int n;
            do {
                n = ::poll(fds, 2, idleMs_);
            } while (n < 0 && errno == EINTR);
            // What already arrived is read even when stopping.
            if (n <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                return 0;
            }
        }
        const int got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                        : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
        if (got <= 0) {
            // SSL_ERROR_ZERO_RETURN means the peer sent close_notify, which is counted as distinct
            // from a bare TCP close.
            if (ssl_ != nullptr && SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN) {
                ++closeNotifies_;
            }
            return 0;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
        return got;
    }

    // The header block, without its blank line; false on close or overflow.
    bool ReadHeaderBlock(std::string& block) {
        // A first byte that is not an uppercase letter hands the whole buffer back as the block.
        // ServeOne then finds no valid request line and answers 400.
        for (;;) {
            // A request starts with its method: anything else (a TLS hello
            // on a plain port) is answered at once, as web servers do,
            // instead of waiting for a blank line that never comes.
            if (!buffer_.empty() && (buffer_[0] < 'A' || buffer_[0] > 'Z')) {
                block = std::move(buffer_);
                buffer_.clear();
                return true;
            }
            // CR LF CR LF is looked for first and a bare LF LF second. Bytes after the blank line
            // stay buffered as the start of the body or of the next request.
            size_t end = buffer_.find("\r\n\r\n");
            size_t skip = 4;
            if (end == std::string::npos) {
                end = buffer_.find("\n\n");
                skip = 2;
            }
            if (end != std::string::npos) {
                block = buffer_.substr(0, end);
                buffer_.erase(0, end + skip);
                return true;
            }
            if (buffer_.size() > kMaxHeaderBytes || Fill() == 0) {
                return false;
            }
        }
    }

    // A zero length returns an empty body at once. Bytes beyond the length stay buffered for a
    // pipelined request.
    bool ReadBody(std::string& body, size_t length) {
        while (buffer_.size() < length) {
            if (Fill() == 0) {
                return false;
            }
        }
        body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return true;
    }

    // The next length bytes in pieces of at most maxPiece; false when the
    // connection ended first. A piece fn refuses ends the reading early.
    bool ReadPieces(size_t length, size_t maxPiece,
                    const std::function<bool(std::string_view)>& fn) {
        // A piece is bounded by what is buffered, by what remains and by maxPiece. For 40000 bytes
        // with 64 KiB buffered and a 16384 limit, the pieces are 16384, 16384 and 7232. After a
        // refusal the rest of the body is left unread, which is why Stream then closes the
        // connection.
        while (length > 0) {
            if (buffer_.empty() && Fill() == 0) {
                return false;
            }
            const size_t n = std::min({buffer_.size(), length, maxPiece});
            const bool more = fn(std::string_view(buffer_).substr(0, n));
            buffer_.erase(0, n);
            length -= n;
            if (!more) {
                return true;
            }
        }
        return true;
    }

    // Whole text; over TLS in records of at most recordBytes when given.
    bool Write(const std::string& data, size_t recordBytes = 0) {
        size_t done = 0;
        while (done < data.size()) {
            size_t n = data.size() - done;
            if (recordBytes > 0 && n > recordBytes) {
                n = recordBytes;
            }
            const int wrote =
                ssl_ != nullptr
                    ? SSL_write(ssl_, data.data() + done, static_cast<int>(n))
                    : static_cast<int>(::send(fd_, data.data() + done, n, MSG_NOSIGNAL));
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<size_t>(wrote);
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_;
    int wakeFd_;
    int idleMs_;
    // Shared with the server, which outlives every Conn.
    std::atomic<size_t>& closeNotifies_;
    bool handshakeDone_ = false;
    // Bytes received but not yet consumed; it may already hold the next pipelined request.
    std::string buffer_;
};

// The access characters start from the config and can be changed later by SetAccess.
CamWebServer::CamWebServer(CamWebConfig config)
    : config_(std::move(config)),
      auth_(config_.auth, config_.user, config_.password),
      isAuth_(config_.isAuth),
      isLimit_(config_.isLimit) {}

CamWebServer::~CamWebServer() {
    Stop();
}

// Returns 0 when already listening and -1 when the TLS context, the address lookup, the socket,
// bind or listen fails. AI_NUMERICHOST requires a numeric bind address.
int CamWebServer::Start() {
    if (listener_) {
        return 0;
    }
    if (config_.tls) {
        tlsContext_ = MakeCamWebTlsContext();
        if (!tlsContext_) {
            return -1;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(config_.port);
    if (::getaddrinfo(config_.bindAddress.c_str(), port.c_str(), &hints, &list) != 0) {
        return -1;
    }
    UniqueFd fd(::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // IPv6 sockets are made IPv6-only, so binding one does not also take the IPv4 port.
    if (list->ai_family == AF_INET6) {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    if (config_.freeBind) {
        // Also honoured by IPv6 sockets.
        ::setsockopt(fd.get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    }
    const bool bound = fd && ::bind(fd.get(), list->ai_addr, list->ai_addrlen) == 0 &&
                       ::listen(fd.get(), 128) == 0;
    ::freeaddrinfo(list);
    if (!bound) {
        return -1;
    }
    // Reads the bound port back, so a configured port of 0 leaves the kernel's choice in port_.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // The wake fd exists before the accept thread starts. stopping_ is cleared so that Start works
    // again after Stop.
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    listener_ = std::move(fd);
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

// Setting stopping_ and signalling the wake fd ends the accept loop and every poll in Fill and
// Pause. The accept thread is joined first so no worker is added afterwards. Shutting down the
// open sockets then unblocks reads that do not poll the wake fd. Workers are joined outside the
// lock because each one takes mutex_ as it finishes.
void CamWebServer::Stop() {
    if (!listener_) {
        return;
    }
    stopping_ = true;
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) {
            ::shutdown(fd, SHUT_RDWR);  // wakes reads blocked inside OpenSSL
        }
        workers.swap(workers_);
    }
    for (Worker& w : workers) {
        w.thread.join();
    }
    // The wake fd is closed only after every thread that polls it has been joined.
    listener_.reset();
    wake_.reset();
}

void CamWebServer::AcceptLoop() {
    BlockSigpipe();
    while (!stopping_) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        // The poll has no timeout, so only a connection, the wake fd or an error ends the wait.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        // The accepted socket belongs to the worker thread from here on, and it is closed when
        // Serve returns.
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            continue;
        }
        // Counts every accepted socket, including ones that later fail the handshake or the first
        // request.
        ++connections_;
        // Answers go out as soon as they are written, as an embedded server's
        // do; otherwise a TLS answer after the session tickets waits for the
        // client's delayed acknowledgement.
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex_);
        // Finished connection threads are joined here so they do not pile up.
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        openFds_.push_back(fd.get());
        // The done flag is shared with the thread so that the loop above can join it without
        // blocking.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back(Worker{std::thread([this, done, f = std::move(fd)]() mutable {
                                      Serve(std::move(f));
                                      done->store(true);
                                  }),
                                  done});
    }
}

void CamWebServer::Serve(UniqueFd fd) {
    BlockSigpipe();
    // An idle timeout of 1500 ms applies both as the poll limit in Fill and as socket read and
    // write timeouts.
    SetTimeouts(fd.get(), config_.idleTimeoutMs);
    // If TLS is configured but SSL_new fails, the connection closes without any answer.
    SSL* ssl = tlsContext_ ? SSL_new(tlsContext_.get()) : nullptr;
    {
        Conn conn(fd.get(), ssl, wake_.get(), config_.idleTimeoutMs, closeNotifies_);
        if ((!config_.tls || ssl != nullptr) && conn.Handshake()) {
            while (!stopping_ && ServeOne(conn)) {
            }
        }
    }
    // Closing the Conn first lets SSL_shutdown run while the socket is still open. The descriptor
    // leaves openFds_ before it is closed, so Stop never shuts down a number the kernel has since
    // given to a newer socket.
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd.get()), openFds_.end());
    ::shutdown(fd.get(), SHUT_RDWR);
}

// Serves one request and returns whether the connection may carry another.
bool CamWebServer::ServeOne(Conn& conn) {
    std::string block;
    if (!conn.ReadHeaderBlock(block)) {
        return false;
    }
    CamWebRequest request;
    request.tls = conn.tls();
    // The request line is split at its first and last spaces, so "GET /a b HTTP/1.1" gives the
    // target "/a b". A line with a single space is answered 400.
    const size_t lineEnd = block.find('\n');
    const std::string line = Trim(block.substr(0, lineEnd));
    const size_t s1 = line.find(' ');
    const size_t s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1 || line.compare(s2 + 1, 7, "HTTP/1.") != 0) {
        conn.Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    if (request.target.rfind("http://", 0) == 0) {
        const size_t slash = request.target.find('/', 7);
        request.target = slash == std::string::npos ? "/" : request.target.substr(slash);
    }
    const size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    request.query = q == std::string::npos ? "" : request.target.substr(q + 1);
    // Header names are trimmed and lowercased, and a repeated header keeps its last value. A block
    // with no newline has no headers.
    for (size_t pos = lineEnd; pos != std::string::npos && pos < block.size();) {
        const size_t next = block.find('\n', pos + 1);
        const std::string header =
            block.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            request.headers[Lower(Trim(header.substr(0, colon)))] = Trim(header.substr(colon + 1));
        }
        pos = next;
    }
    // A request with any Transfer-Encoding, a malformed Content-Length, or a body over
    // maxBodyBytes gets 413 and the connection is closed, since its body is never read. No
    // Content-Length means an empty body.
    size_t length = 0;
    if (request.headers.count("transfer-encoding") != 0 ||
        (request.headers.count("content-length") != 0 &&
         !ParseLength(request.Header("content-length"), length)) ||
        length > config_.maxBodyBytes) {
        conn.Write("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n");
        Log(request, length, 413);
        return false;
    }
    if (Lower(request.Header("expect")) == "100-continue" &&
        !conn.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
        return false;
    }

    CamWebFault fault;
    {
        std::lock_guard lock(mutex_);
        // Faults are looked up by path alone, so the query string plays no part.
        const auto it = faults_.find(request.path);
        if (it != faults_.end()) {
            fault = it->second;
        }
    }
    // A missing page is no open path either: it asks for credentials first,
    // as every page the server does not have.
    const bool open = !fault.missing && config_.openPaths.count(request.path) != 0;
    // A page whose answer a fault replaces does nothing, as a failing camera.
    const bool replaced = fault.status != 0 || !fault.raw.empty();
    const bool authorised = open || auth_.Check(request.method, request.target,
                                                request.Header("authorization"), request.authUser);
    // An unauthorised request never reaches a stream page. Its body is read and discarded by
    // ReadBody, so the connection stays usable for the 401.
    const CamWebStreamHandler stream =
        authorised && !replaced && !fault.missing && !fault.dropAfterRequest
            ? StreamPage(request.path)
            : nullptr;
    std::optional<CamWebAnswer> streamed;
    bool keepOpen = true;
    if (stream) {
        std::string logged;
        // The sink receives the body as it arrives. Only the first logBodyLimit bytes are kept in
        // logged for the log entry.
        streamed = Stream(conn, request, stream, length, logged, keepOpen);
        request.body = std::move(logged);
        if (!streamed) {
            Log(request, length, 0);
            return false;
        }
    } else if (!conn.ReadBody(request.body, length)) {
        return false;
    }
    // The whole request is read first and the connection is then closed with no answer, logged as
    // status 0.
    if (fault.dropAfterRequest) {
        Log(request, length, 0);
        return false;
    }
    if (fault.delayMs > 0) {
        // Pause returns early when Stop runs, so a delay never holds up a shutdown.
        Pause(std::chrono::milliseconds(fault.delayMs));
    }
    // When a fault replaces the answer, the default-constructed answer's content type and body are
    // used, and only the status is set below.
    CamWebAnswer answer;
    if (!authorised) {
        answer.status = 401;
        answer.reason = "Unauthorized";
        answer.body = kUnauthorizedBody;
    } else if (streamed) {
        answer = std::move(*streamed);
    } else if (!replaced) {
        answer = fault.missing ? UnknownPageAnswer() : Answer(request);
    }
    // A dropped answer still runs its afterWrite hook, but the connection closes without a reply.
    if (answer.drop) {
        Log(request, length, 0);
        if (answer.afterWrite) {
            answer.afterWrite();
        }
        return false;
    }
    // A fault status overrides even a 401. In that case no challenge header is sent, because the
    // check below sees the new status.
    if (fault.status != 0) {
        answer.status = fault.status;
        answer.reason = "Fault";
    }
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                       "\r\nServer: GoAhead-Webs\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                       "Content-Type: " +
                       answer.contentType + "\r\n";
    if (answer.status == 401) {
        head += auth_.Challenge(port_);
    }
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    std::string text;
    // A raw fault sends its text in place of the whole reply, head included.
    if (!fault.raw.empty()) {
        text = fault.raw;
    } else if (fault.chunked) {
        text = head + "Transfer-Encoding: chunked\r\n\r\n";
        for (size_t i = 0; i < answer.body.size(); i += kChunkBytes) {
            const std::string piece = answer.body.substr(i, kChunkBytes);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            text += size + piece + "\r\n";
        }
        text += "0\r\n\r\n";
    } else if (fault.noLengthKeepOpen) {
        text = head + "\r\n" + answer.body;
    } else if (answer.status == 204) {
        // No body and, as HTTP requires, no length either.
        text = head + "Connection: keep-alive\r\n\r\n";
    } else {
        text = head + "Content-Length: " + std::to_string(answer.body.size()) +
               "\r\nConnection: keep-alive\r\n\r\n" + answer.body;
    }
    Log(request, length, answer.status);
    // afterWrite runs even when the write failed.
    const bool written = conn.Write(text, fault.tlsRecordBytes);
    if (answer.afterWrite) {
        answer.afterWrite();
    }
    // The connection is kept only if the write succeeded, a stream sink accepted the whole body,
    // and the client did not send Connection: close.
    return written && keepOpen && Lower(request.Header("connection")) != "close";
}

// The handler is copied under the lock and run without it.
CamWebStreamHandler CamWebServer::StreamPage(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = streamPages_.find(path);
    return it == streamPages_.end() ? nullptr : it->second;
}

// Returns no answer when the connection ends before the declared length arrives. Otherwise it
// returns the sink's Finish result. With a log limit of 100 and 90 bytes already logged, a 50-byte
// piece adds only 10.
std::optional<CamWebAnswer> CamWebServer::Stream(Conn& conn, const CamWebRequest& request,
                                                 const CamWebStreamHandler& handler, size_t length,
                                                 std::string& logged, bool& keepOpen) {
    const std::unique_ptr<CamWebBodySink> sink =
        handler(request, [this](std::chrono::milliseconds time) { return Pause(time); });
    bool wanted = true;
    const bool read = conn.ReadPieces(length, kStreamPieceBytes, [&](std::string_view piece) {
        logged.append(
            piece.substr(0, config_.logBodyLimit - std::min(logged.size(), config_.logBodyLimit)));
        // If the sink refuses a piece, reading stops and keepOpen becomes false, because unread
        // body bytes would otherwise be taken as the next request.
        wanted = sink->Write(piece);
        return wanted;
    });
    if (!read) {
        return std::nullopt;
    }
    keepOpen = wanted;
    return sink->Finish();
}

// Waits on the wake fd alone, so Stop ends the wait at once. The false return after Stop tells a
// pacing stream page to give up.
bool CamWebServer::Pause(std::chrono::milliseconds time) const {
    pollfd wake{wake_.get(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(time.count()));
    return !stopping_;
}

// The handler is copied under the lock and called without it, so a handler may call SetPage or
// SetFault without deadlocking.
CamWebAnswer CamWebServer::Answer(const CamWebRequest& request) {
    CamWebHandler handler;
    char isAuth, isLimit;
    {
        std::lock_guard lock(mutex_);
        const auto it = pages_.find(request.path);
        if (it != pages_.end()) {
            handler = it->second;
        }
        isAuth = isAuth_;
        isLimit = isLimit_;
    }
    if (handler) {
        return handler(request);
    }
    CamWebAnswer answer;
    // Used only when no page is registered for this path. With isAuth '1' and isLimit '0' the body
    // is IsAuth=1, CR LF, IsLimit=0, CR LF.
    if (request.path == "/qvaccget.asp") {
        answer.contentType = "text/plain";
        answer.body = std::string("IsAuth=") + isAuth + "\r\nIsLimit=" + isLimit + "\r\n";
        return answer;
    }
    return UnknownPageAnswer();
}

// bodySize records the declared length, not the logged bytes. Status 0 marks a request that got no
// reply.
void CamWebServer::Log(const CamWebRequest& request, size_t bodySize, int status) {
    CamWebLogEntry entry;
    entry.method = request.method;
    entry.target = request.target;
    entry.headers = request.headers;
    entry.body = request.body.substr(0, config_.logBodyLimit);
    entry.bodySize = bodySize;
    entry.authUser = request.authUser;
    entry.status = status;
    entry.tls = request.tls;
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

void CamWebServer::SetPage(const std::string& path, CamWebHandler handler) {
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(handler);
}

// Stream pages are looked up before ordinary pages. RemovePage does not remove them.
void CamWebServer::SetStreamPage(const std::string& path, CamWebStreamHandler handler) {
    std::lock_guard lock(mutex_);
    streamPages_[path] = std::move(handler);
}

void CamWebServer::RemovePage(const std::string& path) {
    std::lock_guard lock(mutex_);
    pages_.erase(path);
}

// A later fault for the same path replaces the earlier one whole.
void CamWebServer::SetFault(const std::string& path, const CamWebFault& fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = fault;
}

void CamWebServer::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void CamWebServer::SetCredentials(const std::string& user, const std::string& password) {
    auth_.SetCredentials(user, password);
}

// The two characters are put verbatim into the /qvaccget.asp body.
void CamWebServer::SetAccess(char isAuth, char isLimit) {
    std::lock_guard lock(mutex_);
    isAuth_ = isAuth;
    isLimit_ = isLimit;
}

// Returns a copy, so the caller can read it while requests keep being logged.
std::vector<CamWebLogEntry> CamWebServer::RequestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void CamWebServer::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace vistrel::camsim
