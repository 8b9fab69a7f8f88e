/*
 * Wraps Linux IPv4 UDP sockets for KDSP. It provides a listening socket on a fixed port, with
 * IP_PKTINFO so each datagram reports its arrival interface, plus one general broadcast socket,
 * per-adapter broadcast sockets bound to each adapter's address, and a receive loop. UdpReceive
 * polls the socket and an optional wake descriptor, then reads without blocking through
 * ReceiveOne. It loops until it has a datagram, a stop, a time-out or a hard error.
 */
#include "discovery/udp_endpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/diag.h"

namespace vistrel {

namespace {

bool EnableBroadcast(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool BindIpv4(int fd, uint32_t address, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    return bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
UniqueFd UdpSocket() {
    return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

// This returns the byte count, 0 for a truncated datagram, or a negated errno. MSG_DONTWAIT means
// that if another reader takes the datagram after poll, the call fails with EAGAIN instead of
// blocking.
int ReceiveOne(int socket, std::span<uint8_t, kMaxDatagramSize> buffer, UdpSender& from) {
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from.address;
    msg.msg_namelen = sizeof from.address;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &msg, MSG_DONTWAIT);
    if (n < 0) {
        return -errno;
    }
    // The index is reset first so that a datagram without pktinfo does not keep the previous
    // datagram's interface.
    from.interfaceIndex = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // The data is copied because CMSG_DATA gives no alignment guarantee for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            from.interfaceIndex = info.ipi_ifindex;
        }
    }
    // An oversize datagram is cut by the kernel; it is not a KDSP packet.
    if ((msg.msg_flags & MSG_TRUNC) != 0) {
        return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

UniqueFd UdpBindPort(uint16_t port, sockaddr_in* local) {
    UniqueFd fd = UdpSocket();
    if (!fd || !BindIpv4(fd.get(), htonl(INADDR_ANY), port)) {
        return {};
    }
    const int on = 1;
    // A failure here is ignored; the only effect is that every sender's interfaceIndex stays 0.
    setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (local != nullptr) {
        socklen_t len = sizeof *local;
        // This reports the port actually bound, which is what the caller needs when port 0 was
        // asked for.
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(local), &len);
    }
    return fd;
}

UniqueFd UdpBroadcastSocket(sockaddr_in& destination, uint16_t port) {
    UniqueFd fd = UdpSocket();
    if (!fd) {
        return {};
    }
    destination = sockaddr_in{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // Binding to port 0 lets the system pick the source port.
    if (!EnableBroadcast(fd.get()) || !BindIpv4(fd.get(), htonl(INADDR_ANY), 0)) {
        return {};
    }
    return fd;
}

void EnlargeReceiveBuffer(int socket, int bytes) {
    // The forced form passes the system limit where the process may do so.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
}

int UdpReceive(int socket, int wakeFd, std::span<uint8_t, kMaxDatagramSize> buffer, UdpSender& from,
               int timeoutMs) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd means only the socket is polled.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0) {
            // After a signal the poll is retried with the full timeoutMs again.
            if (errno == EINTR) {
                continue;
            }
            Diag("select error: sockfd not set\n");
            return kUdpPollError;
        }
        if (ready == 0) {
            Diag("Time Out!!!\n");
            return kUdpTimeOut;
        }
        // The wake descriptor is checked before data, so a stop wins even when a datagram is
        // waiting.
        if (count == 2 && fds[1].revents != 0) {
            return kUdpStopped;
        }
        // An error or invalid descriptor counts only when no data is readable alongside it.
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
            return kUdpRecvError;
        }
        const int n = ReceiveOne(socket, buffer, from);
        if (n > 0) {
            return n;
        }
        // Any other negative result, such as EAGAIN or EINTR, falls through to poll again.
        if (n == -EBADF || n == -ENOTSOCK) {
            Diag("Sock Error = %d\n", -n);
            return kUdpRecvError;
        }
        // Empty, oversize, interrupted or already taken: wait for the next one.
    }
}

InterfaceSockets InterfaceSockets::Make(const std::vector<NetworkAdapter>& kdspAdapters) {
    InterfaceSockets result;
    for (const NetworkAdapter& adapter : kdspAdapters) {
        UniqueFd fd = UdpSocket();
        // A failed socket stays as an invalid slot, so index i still matches adapter i.
        if (fd && !(EnableBroadcast(fd.get()) && BindIpv4(fd.get(), adapter.ipv4, 0))) {
            fd.reset();
        }
        result.sockets_.push_back(std::move(fd));
        result.adapters_.push_back(adapter);
    }
    return result;
}

}  // namespace vistrel
