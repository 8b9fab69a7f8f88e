#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "platform/network_adapters.h"
#include "platform/unique_fd.h"

namespace vistrel {

// A datagram socket bound to any address and port; invalid on failure.
UniqueFd UdpBindPort(uint16_t port, sockaddr_in* local = nullptr);

// A broadcast-enabled socket on a system-chosen port, with its destination
// 255.255.255.255:port.
UniqueFd UdpBroadcastSocket(sockaddr_in& destination, uint16_t port);

// Asks the kernel for a receive buffer that holds a burst of replies.
void EnlargeReceiveBuffer(int socket, int bytes);

inline constexpr int kUdpStopped = 0;   // the wake descriptor was signalled
inline constexpr int kUdpTimeOut = -1;  // only with a finite time-out
inline constexpr int kUdpRecvError = -2;
inline constexpr int kUdpPollError = -3;

struct UdpSender {
    sockaddr_in address{};
    int interfaceIndex = 0;  // the local interface it arrived on, 0 when unknown
};

// Waits for one usable datagram on socket, or until wakeFd becomes readable.
// Empty, truncated (oversize) and interrupted receptions are skipped here, so
// a caller only ever sees a datagram, a stop or a hard error.
int UdpReceive(int socket, int wakeFd, std::span<uint8_t, kMaxDatagramSize> buffer, UdpSender& from,
               int timeoutMs = -1);

// The per-interface broadcast sockets every KDSP request leaves from.
class InterfaceSockets {
  public:
    // One socket per adapter, bound to its address; a slot whose socket failed
    // holds an invalid descriptor and its sends fail.
    static InterfaceSockets Make(const std::vector<NetworkAdapter>& kdspAdapters);

    size_t size() const { return sockets_.size(); }
    int socket(size_t i) const { return sockets_[i].get(); }
    const NetworkAdapter& adapter(size_t i) const { return adapters_[i]; }

  private:
    std::vector<UniqueFd> sockets_;
    std::vector<NetworkAdapter> adapters_;
};

}  // namespace vistrel
