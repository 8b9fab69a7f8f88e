#include "discovery/kdsp_search_transport.h"

#include <chrono>
#include <thread>

namespace vistrel {

namespace {
// A lost request would silence a whole generation on a segment for a pass,
// so each goes out twice; a camera that hears both is listed once.
constexpr int kSendsPerRequest = 3;
constexpr auto kResendGap = std::chrono::milliseconds(5);
}  // namespace

bool KdspSearchTransport::SendSearch(size_t interface, uint32_t requestId,
                                     std::span<const uint8_t> keys) {
    const int socket = sockets_.socket(interface);
    if (socket < 0) {
        return false;
    }
    bool sent = false;
    for (int copy = 0; copy < kSendsPerRequest; ++copy) {
        if (copy > 0) {
            std::this_thread::sleep_for(kResendGap);
        }
        sent = (client_.SendSearchJ(socket, requestId, keys) >= 0 &&
                client_.SendSearchK(socket, requestId, keys) >= 0) ||
               sent;
    }
    return sent;
}

bool KdspSearchTransport::WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                                    const std::atomic<bool>& cancel, time_point deadline) {
    return client_.WaitReply(requestId, out, cancel, deadline, &interfaceIndex) == 1;
}

bool KdspSearchTransport::FetchReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex) {
    return client_.FetchReply(requestId, out, &interfaceIndex) == 1;
}

}  // namespace vistrel
