// The socket layer and the time-outs that bound every wait, on loopback with
// small raw peers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/file_upload.h"
#include "http/http_request.h"
#include "http/sock_util2.h"
#include "http/tls_client.h"
#include "platform/unique_fd.h"

namespace vistrel {
namespace {

TEST(SockErrorText, SystemAndResolverTexts) {
    EXPECT_STREQ(SockErrorText(ECONNREFUSED), "Connection refused");
    EXPECT_STREQ(SockErrorText(EAI_NONAME), gai_strerror(EAI_NONAME));
    // An unknown number still gives a readable text, not an overlapping copy.
    EXPECT_NE(std::string(SockErrorText(99999)).find("99999"), std::string::npos);
}

// A listening socket on 127.0.0.1 with an ephemeral port.
struct Listener {
    UniqueFd fd;
    uint16_t port = 0;
    explicit Listener(int backlog = 16) {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd.get(), backlog);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    UniqueFd Accept() const { return UniqueFd(::accept(fd.get(), nullptr, nullptr)); }
};

// Keeps a peer's connection open until the client is done with it.
void HoldUntil(const std::atomic<bool>& done) {
    for (int i = 0; i < 1000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(Sock, ReceiveTimeOutsAndShortCounts) {
    Listener listener;
    UniqueFd client(SockConnect(-1, "127.0.0.1", listener.port, 5));
    ASSERT_TRUE(client);
    UniqueFd peer = listener.Accept();
    char buffer[16];
    errno = 0;
    EXPECT_EQ(SockRecvTimeout(client.get(), buffer, sizeof buffer, 0, 0), -2);  // a single poll
    EXPECT_EQ(errno, kSockTimeoutErrno);
    ASSERT_EQ(::send(peer.get(), "abc", 3, 0), 3);
    peer.reset();
    // Fewer bytes than asked when the peer closes: a count, not an error.
    EXPECT_EQ(SockRecvN(client.get(), buffer, sizeof buffer, 0, 5), 3);
    EXPECT_EQ(SockRecvTimeout(-1, buffer, 1, 0, 0), -1);
}

TEST(Sock, ConnectFailures) {
    Listener closed;
    const uint16_t port = closed.port;
    closed.fd.reset();  // nothing listens there any more
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(SockConnect(sock, "127.0.0.1", port, 5), -1);
    EXPECT_FALSE(IsOpen(sock));  // the caller's socket was closed
    EXPECT_EQ(SockConnect(-1, "", port, 5), -1);
    EXPECT_EQ(SockConnect(-1, "no.such.host.invalid", port, 5), -1);
    // The port is taken modulo 65536.
    Listener open;
    UniqueFd wrapped(SockConnect(-1, "127.0.0.1", 65536u + open.port, 5));
    EXPECT_TRUE(wrapped);
}

TEST(Sock, ConnectToAFullBacklogTimesOut) {
    // With the accept queue full, further connection attempts get no answer.
    Listener listener(0);
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(listener.port);
        ::connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener.port);
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(SockConnectTimeout(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr, 1),
              -2);
    EXPECT_EQ(SockConnect(-1, "127.0.0.1", listener.port, 1), -1);
}

TEST(Sock, CloseDiscardsWhatArrivedWithoutWaiting) {
    Listener listener;
    const int client = SockConnect(-1, "127.0.0.1", listener.port, 5);
    ASSERT_GE(client, 0);
    UniqueFd peer = listener.Accept();
    ASSERT_EQ(::send(peer.get(), "unread", 6, 0), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SockClose(client);  // the peer stays open: this must not wait for it
    EXPECT_FALSE(IsOpen(client));
    char c;
    EXPECT_EQ(::recv(peer.get(), &c, 1, 0), 0);  // our side's end of data arrived
}

TEST(Sock, SendsToAPeerThatGoneAwayFailWithoutSigpipe) {
    Listener listener;
    const int client = SockConnect(-1, "127.0.0.1", listener.port, 5);
    ASSERT_GE(client, 0);
    listener.Accept().reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string block(65536, 'x');
    int rc = 0;
    for (int i = 0; i < 50 && rc >= 0; ++i) {
        rc = SockSendN(client, block.data(), block.size(), 0);
    }
    EXPECT_EQ(rc, -1);
    ::close(client);
}

// Upload to a peer that accepts and never reads: the send time-out ends it.
TEST(Stalls, UploadToAStalledCameraEnds) {
    for (bool tls : {false, true}) {
        Listener listener;
        std::atomic<bool> done{false};
        std::thread peer([&] {
            // Accepts and reads nothing, not even a TLS handshake.
            UniqueFd fd = listener.Accept();
            HoldUntil(done);
        });
        const std::string file(32 << 20, 'f');
        TlsConnectionPtr connection(tls ? TlsNewConnection() : nullptr);
        TlsSetTimeout(connection.get(), 1);
        const SockHooks hooks = TlsHooks(connection.get());
        SocketStreamOpener opener(tls ? &hooks : nullptr);
        char answer[256];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HttpPostFile(opener, HttpTarget{"127.0.0.1", listener.port, "", 0}, "", "", "/u",
                               "f", file.data(), file.size(), answer, sizeof answer, 1),
                  -2)
            << tls;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << tls;
        done = true;
        peer.join();
    }
}

// A TLS peer that sends part of a record and stalls.
TEST(Stalls, PartialTlsRecordEndsAfterTheTimeOut) {
    Listener listener;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        UniqueFd fd = listener.Accept();
        char hello[4096];
        (void)!::recv(fd.get(), hello, sizeof hello, 0);
        ::send(fd.get(), "\x16\x03\x03\x10\x00\x02", 6, MSG_NOSIGNAL);  // a 4 KiB record, cut
        HoldUntil(done);
    });
    TlsConnectionPtr connection(TlsNewConnection());
    TlsSetTimeout(connection.get(), 1);
    const SockHooks hooks = TlsHooks(connection.get());
    char answer[256];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpGet("/", "127.0.0.1", listener.port, "", "", answer, sizeof answer, nullptr, 0, 1,
                      &hooks),
              -2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    done = true;
    peer.join();
}

}  // namespace
}  // namespace vistrel
