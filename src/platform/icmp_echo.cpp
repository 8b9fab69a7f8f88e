/*
 * Sends one ICMP echo request and waits for its reply. IcmpEcho opens a socket and builds the
 * request with EchoRequest and Checksum. It then polls until the deadline, passing each received
 * packet through the source check and IsOurReply. Any other packet is skipped and the wait goes
 * on.
 */
#include "platform/icmp_echo.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace vistrel {

namespace {

constexpr size_t kPayload = 32;
constexpr int kTtl = 30;

// Internet checksum: sums 16-bit big-endian words, pads an odd last byte with a zero low byte,
// folds the carries back in, and returns the complement in network order so it can be copied
// straight into the packet.
uint16_t Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return htons(static_cast<uint16_t>(~sum));
}

std::array<uint8_t, 8 + kPayload> EchoRequest(uint16_t id, uint16_t seq) {
    std::array<uint8_t, 8 + kPayload> packet{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet.data(), &header, sizeof header);
    std::memset(packet.data() + 8, 0x45, kPayload);
    // The checksum field is still zero here, as the sum requires, and is written into bytes 2 and
    // 3 afterwards.
    const uint16_t sum = Checksum(packet.data(), packet.size());
    std::memcpy(packet.data() + 2, &sum, sizeof sum);
    return packet;
}

// A raw socket sees every ICMP packet: only our echo reply from the address counts.
bool IsOurReply(const uint8_t* data, size_t size, bool raw, uint16_t id, uint16_t seq) {
    size_t offset = 0;
    if (raw) {
        if (size < sizeof(iphdr)) {
            return false;
        }
        // The IP header length is counted in 32-bit words, so a value of 5 means a 20-byte header
        // before the ICMP part; a datagram socket delivers the ICMP part alone.
        offset = static_cast<size_t>((data[0] & 0x0F) * 4);
    }
    if (size < offset + sizeof(icmphdr)) {
        return false;
    }
    icmphdr reply;
    std::memcpy(&reply, data + offset, sizeof reply);
    // A datagram socket's kernel rewrites the id; it already filtered for us.
    return reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == seq &&
           (!raw || ntohs(reply.un.echo.id) == id);
}

}  // namespace

EchoResult IcmpEcho(uint32_t address, std::chrono::milliseconds timeout) {
    bool raw = false;
    // An ICMP datagram socket needs no raw-socket privilege; the raw socket is tried only when the
    // datagram socket cannot be opened.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!fd) {
        raw = true;
        fd.reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    }
    if (!fd) {
        return EchoResult::Unavailable;
    }
    setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &kTtl, sizeof kTtl);
    // Shared by all calls, so concurrent echoes of the process carry different sequence numbers.
    static std::atomic<uint16_t> nextSeq{1};
    const uint16_t id = static_cast<uint16_t>(getpid());
    const uint16_t seq = nextSeq++;
    const auto request = EchoRequest(id, seq);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (sendto(fd.get(), request.data(), request.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        // No route or a refused destination: nobody answers there.
        return errno == EPERM || errno == EACCES ? EchoResult::Unavailable : EchoResult::NoReply;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<uint8_t, 1500> buffer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Left is cut down to whole milliseconds, so less than 1 ms remaining ends the wait as
        // NoReply.
        if (left.count() <= 0) {
            return EchoResult::NoReply;
        }
        pollfd pfd{fd.get(), POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll error other than EINTR counts as no reply, as does the timeout.
        if (ready <= 0) {
            return EchoResult::NoReply;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(fd.get(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n > 0 && from.sin_addr.s_addr == address &&
            IsOurReply(buffer.data(), static_cast<size_t>(n), raw, id, seq)) {
            return EchoResult::Reply;
        }
    }
}

}  // namespace vistrel
