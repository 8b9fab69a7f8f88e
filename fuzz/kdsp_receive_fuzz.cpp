// Every datagram the client can receive goes through these checks and copies.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "discovery/device_list.h"
#include "discovery/device_row_format.h"
#include "discovery/kdsp_receive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vistrel;
    const std::span<const uint8_t> datagram(data, size);
    KdspSender self;
    if (size >= kKdspHeaderSize) {
        // Accept the session and client the input claims, to reach the copies.
        std::memcpy(self.clientId.data(), data + 8, 8);
        std::memcpy(&self.sessionId, data + 26, 2);
    }
    switch (ClassifyDatagram(datagram, self)) {
        case DatagramKind::ScanReply:
            ScanReplyText(datagram);
            break;
        case DatagramKind::Stored:
        case DatagramKind::Routed: {
            const KdspPacket packet = NormalizeReply(datagram);
            TextReplyText(datagram);
            MacText(packet.info);
            VersionText(packet);
            DeviceList rows;
            size_t row = 0;
            rows.MergeSearchReply(packet, 0, SearchFilter{}, row);
            rows.ApplySetReply(packet);
            break;
        }
        case DatagramKind::Dropped:
            break;
    }
    return 0;
}
