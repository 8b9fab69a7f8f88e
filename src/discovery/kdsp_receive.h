#pragma once

// Checks and normalises what the client receives. A datagram that fails a
// check is dropped without a trace.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "discovery/kdsp_packet.h"
#include "discovery/kdsp_requests.h"

namespace vistrel {

enum class DatagramKind { Dropped, ScanReply, Stored, Routed };

DatagramKind ClassifyDatagram(std::span<const uint8_t> datagram, const KdspSender& self);

// The packet a row or a waiting reader keeps: never more than 844 bytes and
// never more than was received, zero behind; a 'K' reply keeps its stated
// length, every other gets 844; an empty model takes the legacy model.
KdspPacket NormalizeReply(std::span<const uint8_t> datagram);

// The access-point list of a ScanReply, bounded by what was received.
std::string ScanReplyText(std::span<const uint8_t> datagram);
// The key of the camera that sent a ScanReply (payload bytes 0..7); zero
// where the datagram is too short.
std::array<uint8_t, kDeviceKeySize> ScanReplyKey(std::span<const uint8_t> datagram);

// The text of a TextReply; none when the datagram is too short for its length word.
std::optional<std::string> TextReplyText(std::span<const uint8_t> datagram);

}  // namespace vistrel
