#pragma once

#include <cstdint>
#include <string>

#include "discovery/kdsp_packet.h"

namespace vistrel {

inline constexpr const char* kDefaultMacPrefix = "0A1B2C";

// Limits which newly found cameras a search lists.
struct SearchFilter {
    bool macFilterOn = false;
    std::string macPrefix = kDefaultMacPrefix;  // compared exactly, upper case
    bool ipFilterOn = false;
    uint32_t ipFrom = 0;  // network order
    uint32_t ipTo = 0;

    bool Accepts(const ServerInfo& info) const;
};

}  // namespace vistrel
