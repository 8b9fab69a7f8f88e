/*
 * Probes many addresses over one nonblocking ICMP socket. IcmpSweep opens it and then loops:
 * Sweep::SendDue sends due echoes and settles timed-out addresses, poll waits up to the next
 * deadline or cancel slice, and ReadReplies settles answered addresses. Each address's index in
 * the Sweep is its echo sequence number, so a reply is matched back by sequence and source. Settle
 * alone sets an outcome, counts it as done and reports progress; addresses left unsettled read as
 * Unavailable in the result.
 */
#include "platform/icmp_sweep.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/unique_fd.h"

namespace vistrel {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr size_t kPayload = 32;
constexpr int kTtl = 30;
// Sequence numbers name the address, so a sweep covers at most this many.
constexpr size_t kMaxAddresses = 65536;
// How often the receive loop looks at the cancel token.
constexpr auto kCancelSlice = std::chrono::milliseconds(50);
// Unresolved neighbours hold their echoes against the socket's send buffer.
constexpr int kSendBuffer = 1 << 20;

uint16_t Checksum(std::span<const uint8_t> data) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (data.size() % 2 != 0) {
        sum += static_cast<uint32_t>(data.back() << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return htons(static_cast<uint16_t>(~sum));
}

struct EchoSocket {
    UniqueFd fd;
    bool raw = false;
    uint16_t id = 0;  // only a raw socket sees it back unchanged
};

std::optional<EchoSocket> OpenEchoSocket() {
    EchoSocket echo;
    // Nonblocking, so a full send buffer returns TryLater and ReadReplies can drain the socket
    // until it is empty.
    echo.fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    if (!echo.fd) {
        echo.raw = true;
        echo.fd.reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    }
    if (!echo.fd) {
        return std::nullopt;
    }
    setsockopt(echo.fd.get(), IPPROTO_IP, IP_TTL, &kTtl, sizeof kTtl);
    setsockopt(echo.fd.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    // Two sweeps of one process on raw sockets tell their replies apart by id.
    static std::atomic<uint16_t> nextId{0};
    // Example: the third socket opened by a process XORs the pid with 2 << 8.
    echo.id = static_cast<uint16_t>(getpid() ^ (nextId++ << 8));
    return echo;
}

enum class SendResult { Sent, TryLater, Refused };

SendResult SendEcho(const EchoSocket& echo, uint32_t address, uint16_t seq) {
    std::array<uint8_t, 8 + kPayload> packet{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(echo.id);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet.data(), &header, sizeof header);
    std::memset(packet.data() + 8, 0x45, kPayload);
    const uint16_t sum = Checksum(packet);
    std::memcpy(packet.data() + 2, &sum, sizeof sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (sendto(echo.fd.get(), packet.data(), packet.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        return SendResult::Sent;
    }
    // These transient failures leave the probe unsettled for the next pass.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) {
        return SendResult::TryLater;
    }
    // No route or a firewall: nobody answers there, but nothing proved it free.
    return SendResult::Refused;
}

// The sequence number of an echo reply meant for this sweep.
std::optional<uint16_t> ReplySequence(std::span<const uint8_t> data, const EchoSocket& echo) {
    size_t offset = 0;
    if (echo.raw) {
        if (data.size() < sizeof(iphdr)) {
            return std::nullopt;
        }
        // The IHL nibble counts the 32-bit words of the IP header that precede the ICMP part.
        offset = static_cast<size_t>((data[0] & 0x0F) * 4);
    }
    if (data.size() < offset + sizeof(icmphdr)) {
        return std::nullopt;
    }
    icmphdr reply;
    std::memcpy(&reply, data.data() + offset, sizeof reply);
    // A datagram socket's kernel rewrites the id and filters for the socket.
    if (reply.type != ICMP_ECHOREPLY || (echo.raw && ntohs(reply.un.echo.id) != echo.id)) {
        return std::nullopt;
    }
    return ntohs(reply.un.echo.sequence);
}

// One address's state: how many echoes were sent, when the last one times out, and its outcome
// once settled.
struct Probe {
    uint32_t address = 0;
    int sent = 0;
    SteadyTime deadline{};
    std::optional<SweepOutcome> outcome;
};

// Holds the echo socket and the progress callback by reference, so both must outlive it; the
// timings are copied.
class Sweep {
  public:
    Sweep(std::span<const uint32_t> addresses, const EchoSocket& echo,
          const SweepProgress& progress, const SweepTimings& timings)
        : echo_(echo), progress_(progress), timings_(timings) {
        for (const uint32_t address : addresses) {
            probes_.push_back({address, 0, {}, std::nullopt});
        }
        // Beyond 65536 addresses a 16-bit sequence would repeat, so those addresses are settled
        // Unavailable at once, each reported to progress.
        for (size_t i = kMaxAddresses; i < probes_.size(); ++i) {
            Settle(probes_[i], SweepOutcome::Unavailable);
        }
    }

    bool Finished() const { return done_ == probes_.size(); }

    // Sends every echo that is due and settles the addresses whose last echo
    // went unanswered; returns when the next one falls due.
    SteadyTime SendDue(SteadyTime now) {
        // Without an earlier deadline the caller wakes after one cancel slice anyway.
        SteadyTime next = now + kCancelSlice;
        size_t inFlight = 0;
        for (size_t i = 0; i < probes_.size(); ++i) {
            Probe& probe = probes_[i];
            if (probe.outcome) {
                continue;
            }
            // An echo still awaiting its reply keeps the address in flight; a deadline equal to
            // now falls through as timed out.
            if (probe.sent > 0 && probe.deadline > now) {
                ++inFlight;
                next = std::min(next, probe.deadline);
                continue;
            }
            // Example with 3 echoes of 1500 ms: echoes sent at 0, 1.5 and 3 s that go unanswered
            // settle the address as Free at the first pass from 4.5 s on.
            if (probe.sent >= timings_.echoes) {
                Settle(probe, SweepOutcome::Free);
                continue;
            }
            // Only new addresses wait for room. inFlight counts just the addresses earlier in this
            // pass, so earlier addresses start first, and resends of started ones are not held
            // back by this check.
            if (probe.sent == 0 && inFlight >= timings_.maxInFlight) {
                continue;
            }
            // The index is the sequence number; it is below 65536 for every probe that reaches
            // this point.
            switch (SendEcho(echo_, probe.address, static_cast<uint16_t>(i))) {
                case SendResult::Sent:
                    ++probe.sent;
                    probe.deadline = now + timings_.echoTimeout;
                    next = std::min(next, probe.deadline);
                    ++inFlight;
                    break;
                case SendResult::TryLater:
                    // The probe stays unsettled and is tried again on the next pass; a started one
                    // still counts toward the limit.
                    inFlight += probe.sent > 0 ? 1 : 0;
                    break;
                case SendResult::Refused:
                    Settle(probe, SweepOutcome::Unavailable);
                    break;
            }
        }
        return next;
    }

    // Drains the nonblocking socket until recvfrom fails, which ends the loop once the queue is
    // empty.
    void ReadReplies() {
        std::array<uint8_t, 1500> buffer;
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(echo_.fd.get(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) {
                return;
            }
            const auto seq = ReplySequence(std::span(buffer.data(), static_cast<size_t>(n)), echo_);
            // A reply must carry a known sequence, come from that probe's address and find it
            // unsettled, so duplicate replies and replies after a Free verdict are ignored.
            if (seq && *seq < probes_.size() && probes_[*seq].address == from.sin_addr.s_addr &&
                !probes_[*seq].outcome) {
                Settle(probes_[*seq], SweepOutcome::Answered);
            }
        }
    }

    SweepResult Result(bool cancelled) const {
        SweepResult result;
        result.cancelled = cancelled;
        for (const Probe& probe : probes_) {
            // An address not yet settled, as after a cancel, reads as Unavailable and never as
            // Free.
            result.outcomes.push_back(probe.outcome.value_or(SweepOutcome::Unavailable));
        }
        return result;
    }

  private:
    void Settle(Probe& probe, SweepOutcome outcome) {
        probe.outcome = outcome;
        ++done_;
        if (progress_) {
            progress_(done_, probes_.size());
        }
    }

    const EchoSocket& echo_;
    const SweepProgress& progress_;
    const SweepTimings timings_;
    std::vector<Probe> probes_;
    size_t done_ = 0;
};

}  // namespace

// Opens a throwaway socket only to learn whether either socket kind is allowed.
bool IcmpSweepReady() {
    return OpenEchoSocket().has_value();
}

SweepResult IcmpSweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                      const SweepProgress& progress, SweepTimings timings) {
    const auto echo = OpenEchoSocket();
    if (!echo) {
        SweepResult result;
        result.icmpUnavailable = true;
        result.outcomes.assign(addresses.size(), SweepOutcome::Unavailable);
        return result;
    }
    // A limit of zero would never start any address, so at least one is allowed.
    timings.maxInFlight = std::max<size_t>(timings.maxInFlight, 1);
    Sweep sweep(addresses, *echo, progress, timings);
    while (!sweep.Finished()) {
        if (cancel.Cancelled()) {
            return sweep.Result(true);
        }
        const SteadyTime now = std::chrono::steady_clock::now();
        const SteadyTime next = std::min(sweep.SendDue(now), now + kCancelSlice);
        // Sends can settle the last addresses, for instance when every send is refused, so the
        // loop ends without waiting.
        if (sweep.Finished()) {
            break;
        }
        // Rounded up so that a wait under a millisecond does not poll with zero and spin.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        pollfd pfd{echo->fd.get(), POLLIN, 0};
        // A timeout, EINTR or another poll error simply starts the next pass.
        if (poll(&pfd, 1, static_cast<int>(std::max<long>(wait.count(), 0))) > 0) {
            sweep.ReadReplies();
        }
    }
    return sweep.Result(false);
}

}  // namespace vistrel
