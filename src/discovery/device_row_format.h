#pragma once

// The texts a device row shows, computed from its packet without changing it.

#include <cstdint>
#include <string>

#include "discovery/kdsp_packet.h"

namespace vistrel {

inline constexpr const char* kVersionUnder409 = "Version under 4.09";

std::string MacText(const ServerInfo& info);           // 12 upper-case hex digits
uint32_t ShownIpAddress(const ServerInfo& info);       // ipAddress, or altIpAddress when 0
std::string ShownIpText(const ServerInfo& info);       // ShownIpAddress, dotted
std::string IpTypeText(const ServerInfo& info);        // "static", "DHCP" or ""
std::string VersionText(const KdspPacket& packet);     // at most 15 characters
std::string GenerationText(const KdspPacket& packet);  // "I", "J" or "K"
const char* RowStatusName(RowStatus status);           // "Found", "Searching", ...
// " (W)" belongs behind the status of a found camera with a wireless interface.
bool ShowsWirelessMark(const KdspPacket& packet);

}  // namespace vistrel
