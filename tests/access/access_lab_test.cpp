// The request call over real sockets inside the test namespace: why a request
// failed, a camera that trickles its answer, and a row that must send nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "access/camera_request.h"
#include "netsetup/network_cgi.h"
#include "platform/unique_fd.h"

namespace vistrel {
namespace {

// One lock shared by every AccessContext in these tests.
std::mutex tlsLock;

// Binds a loopback TCP listener; port 0 lets the system choose the port. Returns an empty handle
// when bind or listen fails, for example on port 80 without the needed rights.
UniqueFd Listen(uint16_t port) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sock.get(), 8) != 0) {
        return {};
    }
    return sock;
}

uint16_t PortOf(const UniqueFd& sock) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Waits up to 200 ms for a connection to be queued on the listener.
bool HasPendingConnection(const UniqueFd& listener) {
    pollfd p{listener.get(), POLLIN, 0};
    return ::poll(&p, 1, 200) > 0;
}

// Serves one connection with `behave` on its own thread.
class OneShotServer {
  public:
    template <typename Behave>
    explicit OneShotServer(Behave behave) : listener_(Listen(0)) {
        // The thread accepts exactly one connection and gives behave the stop flag, so a long
        // answer can end early.
        thread_ = std::thread([this, behave] {
            UniqueFd conn(::accept(listener_.get(), nullptr, nullptr));
            if (conn) {
                behave(conn.get(), stop_);
            }
        });
    }
    // Shutting down the listening socket makes a pending accept return, so join does not wait for
    // a client that never comes.
    ~OneShotServer() {
        stop_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    uint16_t Port() const { return PortOf(listener_); }

  private:
    UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(AccessLab, TricklingCameraEndsAtTheDeadlineWithTheTimeOutCode) {
    OneShotServer server([](int conn, const std::atomic<bool>& stop) {
        char request[2048];
        (void)::recv(conn, request, sizeof request, 0);
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n";
        (void)::send(conn, header.data(), header.size(), MSG_NOSIGNAL);
        // Twenty bytes at two seconds each would take 40 s, but the request's 5 s deadline ends
        // the exchange first. The loop also stops when a send fails or the server is destroyed.
        for (int i = 0; i < 20 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            if (::send(conn, "x", 1, MSG_NOSIGNAL) != 1) {
                return;
            }
        }
    });
    AccessContext context{tlsLock};
    const CameraAnswer answer =
        SendCameraRequest({"127.0.0.1", server.Port(), false}, "admin", "b:pw", "/slow.cgi",
                          context, {5, std::chrono::seconds(5), kAnswerLimit});
    EXPECT_TRUE(answer.sent);
    EXPECT_FALSE(answer.Answered());
    EXPECT_EQ(answer.failure, AccessFailure::kTimedOut);
}

TEST(AccessLab, SaysWhyThereWasNoAnswer) {
    const UniqueFd closed = Listen(0);
    // The port is taken from a bound listener that is then freed, so a connection to it is
    // refused.
    const uint16_t unusedPort = PortOf(closed);
    // Nothing listens once the socket is gone.
    const_cast<UniqueFd&>(closed).reset();
    // Accepts and closes at once, so a TLS handshake gets no reply.
    OneShotServer hangsUp([](int, const std::atomic<bool>&) {});
    // Answers in plain HTTP, which the TLS client cannot complete a handshake with.
    OneShotServer plain([](int conn, const std::atomic<bool>&) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        char hello[512];
        (void)::recv(conn, hello, sizeof hello, 0);
        (void)::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    });
    const struct {
        const char* what;
        CameraTarget target;
        AccessFailure failure;
    } cases[] = {
        {"nothing listens", {"127.0.0.1", unusedPort, false}, AccessFailure::kConnectionRefused},
        {"TLS peer hangs up", {"127.0.0.1", hangsUp.Port(), true}, AccessFailure::kTlsFailed},
        {"TLS to a plain server", {"127.0.0.1", plain.Port(), true}, AccessFailure::kTlsFailed},
    };
    for (const auto& c : cases) {
        AccessContext context{tlsLock};
        const CameraAnswer answer =
            SendCameraRequest(c.target, "admin", "b:pw", "/a.cgi", context, {2});
        // In every case the failure comes before the request counts as sent.
        EXPECT_FALSE(answer.sent) << c.what;
        EXPECT_EQ(answer.failure, c.failure) << c.what << ": " << AccessFailureText(answer.failure);
    }
}

TEST(AccessLab, RowWithAddressZeroSendsNothingToTheWorkstation) {
    // A listener on local port 80 catches any connection that the change makes to this machine.
    const UniqueFd local = Listen(80);
    if (!local) {
        GTEST_SKIP() << "port 80 needs the lab namespace";
    }
    NetworkChange change;
    change.row.hdr.kind = 'K';
    change.row.info.modelType = 'a';
    change.row.info.webMode = 2;
    change.row.info.httpPort = 80;
    // The row's address is 0 while the image has a valid address; the run must report unreachable
    // instead of contacting the local host.
    change.row.info.ipAddress = 0;
    change.image = change.row.info;
    change.image.ipAddress = inet_addr("192.168.77.50");
    change.adminId = "admin";
    change.password = "secret";
    NetworkCgi cgi(tlsLock, {false, 2, std::chrono::milliseconds(0), ""});
    EXPECT_EQ(cgi.Run(change).result, CgiResult::kUnreachable);
    // No connection queued within 200 ms means nothing reached the local port.
    EXPECT_FALSE(HasPendingConnection(local));
}

}  // namespace
}  // namespace vistrel
