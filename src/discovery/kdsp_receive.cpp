/*
 * Reads received KDSP datagrams. ClassifyDatagram filters each datagram and sorts it into a kind,
 * and the other functions copy parts of a datagram into owned values bounded by its real length.
 */
#include "discovery/kdsp_receive.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

// Text reply payload: a length word at payload offset 24, the text at 28.
constexpr size_t kTextLengthOffset = kKdspHeaderSize + 24;
constexpr size_t kTextOffset = kKdspHeaderSize + 28;
// Scan reply payload: the list at payload offsets 8..519.
constexpr size_t kScanTextOffset = kKdspHeaderSize + 8;

_kdsp_pdu_hdr_t HeaderOf(std::span<const uint8_t> datagram) {
    _kdsp_pdu_hdr_t hdr;
    std::memcpy(&hdr, datagram.data(), sizeof hdr);
    return hdr;
}

std::string BoundedText(std::span<const uint8_t> bytes) {
    const auto* chars = reinterpret_cast<const char*>(bytes.data());
    return std::string(chars, strnlen(chars, bytes.size()));
}

}  // namespace

DatagramKind ClassifyDatagram(std::span<const uint8_t> datagram, const KdspSender& self) {
    if (datagram.size() < kKdspHeaderSize) {
        return DatagramKind::Dropped;
    }
    const auto hdr = HeaderOf(datagram);
    // Anything not carrying the SF magic, this client's id and the current session is dropped
    // before its op is looked at.
    if (hdr.magic[0] != 'S' || hdr.magic[1] != 'F' || hdr.sessionId != self.sessionId ||
        std::memcmp(hdr.clientId, self.clientId.data(), sizeof hdr.clientId) != 0) {
        return DatagramKind::Dropped;
    }
    // Scan replies are picked out before the route byte is read, so their route value does not
    // matter.
    if ((hdr.kind == 'J' || hdr.kind == 'K') && hdr.op == kOpScanReply && hdr.flags == 0) {
        return DatagramKind::ScanReply;
    }
    if (hdr.kind == 'K' && hdr.length < kKdspHeaderSize) {
        return DatagramKind::Dropped;
    }
    switch (hdr.route) {
        case kRouteStored:
            return DatagramKind::Stored;
        case kRouteWindow:
            return DatagramKind::Routed;
        default:
            return DatagramKind::Dropped;
    }
}

KdspPacket NormalizeReply(std::span<const uint8_t> datagram) {
    KdspPacket packet{};
    const auto hdr = HeaderOf(datagram);
    // A 1052-byte K datagram stating length 600 keeps 600 bytes, and the rest of the packet stays
    // zero. A 500-byte J datagram keeps 500 bytes and has its length set to 844.
    size_t keep = std::min(datagram.size(), kDevicePacketSize);
    if (hdr.kind == 'K') {
        keep = std::min<size_t>(keep, hdr.length);
    }
    std::memcpy(&packet, datagram.data(), keep);
    if (hdr.kind != 'K') {
        packet.hdr.length = kDevicePacketSize;
    }
    // An empty model field is filled from legacyModel, so callers can read model alone.
    if (packet.info.model[0] == '\0') {
        SetFieldText(packet.info.model, FieldText(packet.info.legacyModel));
    }
    return packet;
}

std::string ScanReplyText(std::span<const uint8_t> datagram) {
    if (datagram.size() <= kScanTextOffset) {
        return {};
    }
    // The list starts at byte 36 and ends at 512 bytes, at the end of the datagram or at the first
    // zero byte, whichever comes first.
    return BoundedText(datagram.subspan(kScanTextOffset)
                           .first(std::min(kScanTextSize, datagram.size() - kScanTextOffset)));
}

std::array<uint8_t, kDeviceKeySize> ScanReplyKey(std::span<const uint8_t> datagram) {
    std::array<uint8_t, kDeviceKeySize> key{};
    // Clamped so that a short datagram is never read past its end; key bytes it lacks stay zero.
    const auto payload = datagram.subspan(std::min(kKdspHeaderSize, datagram.size()));
    std::copy_n(payload.begin(), std::min(payload.size(), key.size()), key.begin());
    return key;
}

std::optional<std::string> TextReplyText(std::span<const uint8_t> datagram) {
    if (datagram.size() < kTextOffset) {
        return std::nullopt;
    }
    uint32_t stated = 0;
    std::memcpy(&stated, datagram.data() + kTextLengthOffset, sizeof stated);
    // The stated length word at byte 52 is capped by the bytes present: a 100-byte datagram
    // stating 200 yields the 44 bytes from offset 56.
    const size_t n = std::min<size_t>(stated, datagram.size() - kTextOffset);
    return std::string(reinterpret_cast<const char*>(datagram.data() + kTextOffset), n);
}

}  // namespace vistrel
