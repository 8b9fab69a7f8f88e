#include "netsetup/network_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace vistrel {

const char* RefusalKey(NetworkRefusal refusal) {
    switch (refusal) {
        case NetworkRefusal::None:
            return "";
        case NetworkRefusal::ServerNameTooLong:
            return "Enter no more than %1 characters.";
        case NetworkRefusal::HttpPortRange:
            return "Enter an integer between %1 and %2.";
        case NetworkRefusal::CheckServerName:
            return "CheckServerName";
        case NetworkRefusal::AuthKeyInvalid:
            return "AuthKeyInvalid";
        case NetworkRefusal::SecurityPwdInvalid:
            return "SecurityPwdInvalid";
        case NetworkRefusal::EmptyAdminId:
            return "EmptyAdminId";
        case NetworkRefusal::InvalidIpAddr:
            return "InvalidIpAddr";
        case NetworkRefusal::EmptyGateway:
            return "EmptyGateway";
        case NetworkRefusal::GatewayNotInNetwork:
            return "GatewayNotInNetwork";
        case NetworkRefusal::GatewayIsNetworkAddr:
            return "GatewayIsNetworkAddr";
        case NetworkRefusal::InvalidGateway:
            return "InvalidGateway";
        case NetworkRefusal::GatewayIsBroadcastAddr:
            return "GatewayIsBroadcastAddr";
        case NetworkRefusal::CheckNetwork:
            return "CheckNetwork";
    }
    return "";
}

bool ServerNameHasForbiddenCharacter(const std::string& name) {
    // Quotes and ";" break the camera's pages; "&", "%", "+", "#" and "=" change
    // the name on its way through the URL (a space travels as "+").
    return std::any_of(name.begin(), name.end(), [](char c) {
        return std::strchr("\"';&%+#=", c) != nullptr || static_cast<unsigned char>(c) < 0x20 ||
               c == 0x7F;
    });
}

namespace {

bool HeldToPasswordPolicy(char modelType) {
    return std::strchr("apPfuUvV", modelType) != nullptr && modelType != '\0';
}

bool SecureWebMode(uint32_t webMode) {
    return webMode == 2 || webMode == 4 || webMode == 8;
}

// What is wrong with a typed gateway for this address and netmask (all in
// network order), or None.
NetworkRefusal GatewayRefusal(uint32_t address, uint32_t netmask, uint32_t gateway) {
    if (gateway == 0) {
        return NetworkRefusal::EmptyGateway;
    }
    if ((gateway & netmask) != (address & netmask)) {
        return NetworkRefusal::GatewayNotInNetwork;
    }
    const uint32_t hostBits = ~netmask;
    // A /31 (or /32) network has no network and broadcast addresses of its own.
    const bool reservesEnds = std::popcount(hostBits) >= 2;
    if ((gateway & hostBits) == 0) {
        return reservesEnds ? NetworkRefusal::GatewayIsNetworkAddr : NetworkRefusal::InvalidGateway;
    }
    if (reservesEnds && (gateway & hostBits) == hostBits) {
        return NetworkRefusal::GatewayIsBroadcastAddr;
    }
    return NetworkRefusal::None;
}

}  // namespace

NetworkRefusal ApplyNetworkEntries(NetworkEntries& entries, ServerInfo& image) {
    if (entries.serverName.size() > kMaxServerName) {
        return NetworkRefusal::ServerNameTooLong;
    }
    if (entries.httpPort < kMinHttpPort || entries.httpPort > kMaxHttpPort) {
        return NetworkRefusal::HttpPortRange;
    }
    if (image.webMode == 8) {
        entries.adminId = kFactoryAdminId;
        entries.password = kFactoryPassword;
    }
    if (ServerNameHasForbiddenCharacter(entries.serverName)) {
        return NetworkRefusal::CheckServerName;
    }
    if (entries.password.empty()) {
        return NetworkRefusal::AuthKeyInvalid;
    }
    if (HeldToPasswordPolicy(image.modelType)) {
        if (entries.password == kFactoryPassword &&
            (image.replyMark == '1' || image.replyMark == '2')) {
            return NetworkRefusal::SecurityPwdInvalid;
        }
        if (entries.adminId.empty() && SecureWebMode(image.webMode)) {
            return NetworkRefusal::EmptyAdminId;
        }
    }
    SetFieldText(image.serverName, entries.serverName);
    image.httpPort = static_cast<uint16_t>(entries.httpPort);
    image.ipType = entries.ipType;
    if (entries.ipType == 1) {
        return NetworkRefusal::None;
    }
    if (entries.networkOption) {
        image.netmask = entries.netmask;
        image.ipAddress = entries.ipAddress;
        if ((entries.ipAddress & ~entries.netmask) == 0) {
            return NetworkRefusal::InvalidIpAddr;
        }
        image.gateway = entries.gateway;
        if (const NetworkRefusal refusal =
                GatewayRefusal(entries.ipAddress, entries.netmask, entries.gateway);
            refusal != NetworkRefusal::None) {
            return refusal;
        }
        image.dns1 = entries.dns1;
        image.dns2 = entries.dns2;
    }
    if ((image.ipAddress & image.netmask) != (image.gateway & image.netmask)) {
        return NetworkRefusal::CheckNetwork;
    }
    return NetworkRefusal::None;
}

}  // namespace vistrel
