/*
 * Derives the display texts of a device row from its packet without modifying it.
 */
#include "discovery/device_row_format.h"

#include <cstdio>

#include "platform/network_adapters.h"

namespace vistrel {

std::string MacText(const ServerInfo& info) {
    const auto mac = MacOf(info);
    // Twelve hex digits plus the terminating NUL.
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

uint32_t ShownIpAddress(const ServerInfo& info) {
    // When ipAddress is 0, the alternate address is shown instead.
    return info.ipAddress != 0 ? info.ipAddress : info.altIpAddress;
}

std::string ShownIpText(const ServerInfo& info) {
    return Ipv4ToText(ShownIpAddress(info));
}

std::string IpTypeText(const ServerInfo& info) {
    switch (info.ipType) {
        case 0:
            return "static";
        case 1:
            return "DHCP";
        default:
            return "";
    }
}

std::string VersionText(const KdspPacket& packet) {
    // Packets of kind 'I' give the fixed text; the others show their version field cut to 15
    // characters.
    if (packet.hdr.kind == 'I') {
        return kVersionUnder409;
    }
    return FieldText(packet.info.version).substr(0, 15);
}

std::string GenerationText(const KdspPacket& packet) {
    return std::string(1, Generation(packet.hdr));
}

const char* RowStatusName(RowStatus status) {
    switch (status) {
        case RowStatus::Found:
            return "Found";
        case RowStatus::Searching:
            return "Searching";
        case RowStatus::AuthFailed:
            return "AuthFailed";
        case RowStatus::TimedOut:
            return "TimedOut";
    }
    // Values outside the enum give an empty name.
    return "";
}

bool ShowsWirelessMark(const KdspPacket& packet) {
    // Only Found rows whose packet is of kind 'J' or 'K', has zero flags and reports a wireless
    // interface get the mark.
    return GetRowStatus(packet.info) == RowStatus::Found &&
           (packet.hdr.kind == 'J' || packet.hdr.kind == 'K') && packet.hdr.flags == 0 &&
           HasWireless(packet.info);
}

}  // namespace vistrel
