#include "netsetup/network_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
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
        case NetworkRefusal::IpAddrFormat:
            return "IpAddrFormat";
        case NetworkRefusal::NetmaskFormat:
            return "NetmaskFormat";
        case NetworkRefusal::GatewayFormat:
            return "GatewayFormat";
        case NetworkRefusal::Dns1Format:
            return "Dns1Format";
        case NetworkRefusal::Dns2Format:
            return "Dns2Format";
        case NetworkRefusal::InvalidNetmask:
            return "InvalidNetmask";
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

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
    // Strict on purpose: shorthand such as "10.1", a blank or a leading zero
    // (octal elsewhere) would reach the camera as another address than typed.
    std::array<uint8_t, 4> bytes{};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        unsigned value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        const auto digits = next - at;
        if (error != std::errc{} || digits > 3 || value > 255 || (digits > 1 && *at == '0')) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(value);
        at = next;
    }
    if (at != end) {
        return std::nullopt;
    }
    return std::bit_cast<uint32_t>(bytes);
}

bool IsUsableNetmask(uint32_t netmask) {
    // A mask with holes (255.0.255.0) splits no network a camera can live in;
    // /0 puts every address on the link and /32 leaves no host part.
    const uint32_t bits = ntohl(netmask);
    const int ones = std::countl_one(bits);
    return ones >= 1 && ones <= 31 && std::countr_zero(bits) == 32 - ones;
}

NetworkRefusal ReadAddressTexts(std::span<const std::string, 5> texts, NetworkEntries& entries) {
    constexpr NetworkRefusal kFormatRefusals[5] = {
        NetworkRefusal::IpAddrFormat, NetworkRefusal::NetmaskFormat, NetworkRefusal::GatewayFormat,
        NetworkRefusal::Dns1Format, NetworkRefusal::Dns2Format};
    constexpr size_t kGateway = 2;
    uint32_t* fields[5] = {&entries.ipAddress, &entries.netmask, &entries.gateway, &entries.dns1,
                           &entries.dns2};
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto value = ParseDottedQuad(texts[i]);
        if (!value) {
            const bool blank = texts[i].find_first_not_of(" \t") == std::string::npos;
            return i == kGateway && blank ? NetworkRefusal::EmptyGateway : kFormatRefusals[i];
        }
        *fields[i] = *value;
    }
    return NetworkRefusal::None;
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

// A camera on a network without a router has no gateway to check.
constexpr uint32_t kNoGateway = 0;

// What is wrong with a typed gateway for this address and netmask (all in
// network order), or None.
NetworkRefusal GatewayRefusal(uint32_t address, uint32_t netmask, uint32_t gateway) {
    if (gateway == kNoGateway) {
        return NetworkRefusal::None;
    }
    if ((gateway & netmask) != (address & netmask)) {
        return NetworkRefusal::GatewayNotInNetwork;
    }
    const uint32_t hostBits = ~netmask;
    // A /31 network has no network and broadcast addresses of its own.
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

bool IsDhcpType(uint16_t ipType) {
    return ipType == 1 || ipType == kDhcpWithAp;
}

NetworkRefusal ApplyNetworkEntries(NetworkEntries& entries, ServerInfo& image) {
    if (entries.serverName.size() > kMaxServerName) {
        return NetworkRefusal::ServerNameTooLong;
    }
    if (entries.httpPort < kMinHttpPort || entries.httpPort > kMaxHttpPort) {
        return NetworkRefusal::HttpPortRange;
    }
    // The network dialog reaches a web mode 8 camera by KDSP with its factory
    // login; the wireless dialog changes it through its web server with the
    // login typed.
    if (image.webMode == 8 && entries.dialog == SetupDialog::Network) {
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
        // The host-AP dialog has no admin ID: its change always goes by KDSP.
        if (entries.adminId.empty() && SecureWebMode(image.webMode) &&
            entries.dialog != SetupDialog::HostAp) {
            return NetworkRefusal::EmptyAdminId;
        }
    }
    SetFieldText(image.serverName, entries.serverName);
    image.httpPort = static_cast<uint16_t>(entries.httpPort);
    image.ipType = entries.ipType;
    if (IsDhcpType(entries.ipType)) {
        // The wireless dialogs keep their name servers editable under DHCP.
        if (entries.dialog != SetupDialog::Network && entries.networkOption) {
            image.dns1 = entries.dns1;
            image.dns2 = entries.dns2;
        }
        return NetworkRefusal::None;
    }
    if (entries.networkOption) {
        image.netmask = entries.netmask;
        image.ipAddress = entries.ipAddress;
        if (!IsUsableNetmask(entries.netmask)) {
            return NetworkRefusal::InvalidNetmask;
        }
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
    if (image.gateway != kNoGateway &&
        (image.ipAddress & image.netmask) != (image.gateway & image.netmask)) {
        return NetworkRefusal::CheckNetwork;
    }
    return NetworkRefusal::None;
}

}  // namespace vistrel
