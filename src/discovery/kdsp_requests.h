#pragma once

// Builds the requests the client sends. Pure functions over bytes, so every
// format is checked against golden fixtures without a socket.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "discovery/kdsp_packet.h"

namespace vistrel {

using ClientId = std::array<uint8_t, 8>;
using Datagram = std::vector<uint8_t>;

struct KdspSender {
    ClientId clientId{};
    uint16_t sessionId = 0;
};

// One SearchRequest in generation kind, cut into fragments of 128 keys. A
// byte count that is not a multiple of 8 loses its remainder; more than 1024
// keys are not sent.
std::vector<Datagram> BuildSearchRequest(const KdspSender& sender, char kind, uint32_t requestId,
                                         uint16_t tag, std::span<const uint8_t> keys);

// The set-request payload: the first bytes of the edited record that the
// generation understands, then SetOptions. Empty for an unknown generation.
std::vector<uint8_t> BuildSetPayload(char generation, const ServerInfo& image, uint32_t saveConfig);

// A complete set request; without a password it carries no digest.
Datagram BuildSetRequest(const KdspSender& sender, char generation, uint32_t requestId,
                         uint16_t tag, uint8_t seq, std::optional<std::string_view> password,
                         std::span<const uint8_t> payload);

Datagram BuildScanRequest(const KdspSender& sender, char kind, uint32_t requestId, uint8_t seq,
                          std::span<const uint8_t, kDeviceKeySize> deviceKey);

}  // namespace vistrel
