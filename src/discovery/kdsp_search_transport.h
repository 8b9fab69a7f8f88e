/*
 * Adapts a CKdspClient and an InterfaceSockets to the ISearchTransport interface that the device
 * search drives. Both are held by reference and must outlive the transport. The sockets are read
 * at each call, so a socket set assigned after construction is the one that is used.
 */
#pragma once

#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"

namespace vistrel {

// The search's sends and waits over the KDSP client and the interface sockets.
class KdspSearchTransport final : public ISearchTransport {
  public:
    KdspSearchTransport(CKdspClient& client, const InterfaceSockets& sockets)
        : client_(client), sockets_(sockets) {}

    // This counts every slot, including those whose socket failed to open.
    size_t InterfaceCount() const override { return sockets_.size(); }
    bool SendSearch(size_t interface, uint32_t requestId, std::span<const uint8_t> keys) override;
    bool WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                   const std::atomic<bool>& cancel, time_point deadline) override;
    bool FetchReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex) override;
    void ResetReplyEvent() override { client_.ResetReplyEvent(); }

  private:
    CKdspClient& client_;
    const InterfaceSockets& sockets_;
};

}  // namespace vistrel
