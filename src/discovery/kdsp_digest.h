#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "discovery/kdsp_packet.h"

namespace vistrel {

// The digest that signs a set request: MD5 (generations I and J) or SHA-256
// (K) over the packet bytes before the digest slot, then the password.
std::vector<uint8_t> ComputeSetDigest(std::span<const uint8_t> packet,
                                      const SetRequestLayout& layout, std::string_view password);

}  // namespace vistrel
