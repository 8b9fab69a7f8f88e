#include "discovery/kdsp_search_transport.h"

namespace vistrel {

bool KdspSearchTransport::SendSearch(size_t interface, uint32_t requestId,
                                     std::span<const uint8_t> keys) {
    const int socket = sockets_.socket(interface);
    if (socket < 0) {
        return false;
    }
    return client_.SendSearchJ(socket, requestId, keys) >= 0 &&
           client_.SendSearchK(socket, requestId, keys) >= 0;
}

bool KdspSearchTransport::WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                                    const std::atomic<bool>& cancel, time_point deadline) {
    return client_.WaitReply(requestId, out, cancel, deadline, &interfaceIndex) == 1;
}

bool KdspSearchTransport::FetchReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex) {
    return client_.FetchReply(requestId, out, &interfaceIndex) == 1;
}

}  // namespace vistrel
