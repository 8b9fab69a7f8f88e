#pragma once

#include <chrono>
#include <cstdint>

namespace vistrel {

enum class EchoResult { Reply, NoReply, Unavailable };

// One ICMP echo request (32 bytes of 0x45, TTL 30) to an IPv4 address in
// network order. Uses an ICMP datagram socket, or a raw socket where only
// that is allowed; Unavailable when the process may use neither.
EchoResult IcmpEcho(uint32_t address, std::chrono::milliseconds timeout);

}  // namespace vistrel
