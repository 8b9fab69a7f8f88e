/*
 * Turns a DiscoveryReport into hints and supplies the address and name helpers the diagnosis uses.
 * DiagnosisHints walks the report in a fixed order: no usable adapter, each adapter, the reply
 * port, a client that failed to start, then the ICMP sockets. An adapter's hints depend on its
 * AdapterUse, and on the tally's counts only when the search ran. Subnet tests compare an address
 * and a subnet under the subnet's netmask, all in one byte order.
 */
#include "diagnose/discovery_report.h"

#include <algorithm>
#include <bit>

namespace vistrel {

namespace {

std::string Cameras(int count) {
    // Cameras(1) gives "1 camera"; 0 and 2 take the plural.
    return std::to_string(count) + (count == 1 ? " camera" : " cameras");
}

std::string SubnetsText(const AdapterReport& adapter) {
    std::string text;
    for (const AdapterAddress& address : adapter.addresses) {
        // Joined with ", ". An adapter without addresses gives "", so its hint shows empty
        // parentheses.
        text += (text.empty() ? "" : ", ") + SubnetText(address);
    }
    return text;
}

std::string PortText(const DiscoveryReport& report) {
    return "UDP port " + std::to_string(report.port) + ", where cameras send their replies,";
}

void AdapterHints(const DiscoveryReport& report, const AdapterReport& adapter,
                  std::vector<Hint>& hints) {
    const auto add = [&](Problem problem, std::string text) {
        hints.push_back({problem, adapter.name, std::move(text)});
    };
    const std::string& name = adapter.name;
    // Every case but kUsed returns, so the count-based hints below come only for used adapters.
    // Loopback and non-Ethernet adapters get no hint at all.
    switch (adapter.use) {
        case AdapterUse::kNoIpv4:
            add(Problem::kAdapterWithoutIpv4,
                "Adapter " + name +
                    " has no IPv4 address, so the search does not use it. If cameras are "
                    "connected there, give it an IPv4 address in their network (or turn on DHCP).");
            return;
        case AdapterUse::kDown:
            add(Problem::kAdapterDown,
                "Adapter " + name +
                    " is down (switched off), so the search does not use it. If cameras are "
                    "connected there, bring it up in the network settings (ip link set " +
                    name + " up).");
            return;
        case AdapterUse::kNoSocket:
            add(Problem::kAdapterWithoutSocket,
                "The search has no socket on adapter " + name +
                    ": it could not be opened, or the adapter got its address after the program "
                    "started. Start the program again to search through it.");
            return;
        case AdapterUse::kUsed:
            break;
        case AdapterUse::kLoopback:
        case AdapterUse::kNotEthernet:
            return;
    }
    // The counts are filled in only after a search that ran; without that check a cancelled search
    // would report every adapter as silent.
    if (report.search != SearchState::kRan) {
        return;
    }
    if (adapter.answered == 0) {
        add(Problem::kNoCameraOnAdapter,
            "No camera answered on " + name + " (" + SubnetsText(adapter) +
                "). If cameras are connected there, check that they are powered and on the same "
                "switch, and that no firewall on this computer drops UDP datagrams to port " +
                std::to_string(report.port) + ".");
    }
    // Cameras outside whose pages can still be reached are left out. For example, 3 outside with 1
    // reached by a route gives "2 cameras answered on ... they are listed".
    const int unreached = adapter.outsideSubnets - adapter.outsideButReached;
    if (unreached > 0) {
        const bool one = unreached == 1;
        add(Problem::kCamerasOutsideSubnets,
            Cameras(unreached) + " answered on " + name + " from outside its subnets (" +
                SubnetsText(adapter) + "): " + (one ? "it is" : "they are") + " listed, but " +
                (one ? "its" : "their") + " web pages and settings cannot be reached until " +
                (one ? "it gets" : "each gets") +
                " an address in that network (the Setup command, or vistrel-cli set-network) or "
                "a route leads to " +
                (one ? "it." : "them."));
    }
}

}  // namespace

std::vector<Hint> DiagnosisHints(const DiscoveryReport& report) {
    std::vector<Hint> hints;
    const bool anySearchAdapter =
        std::any_of(report.adapters.begin(), report.adapters.end(), [](const AdapterReport& a) {
            // kNoSocket counts here because it has its own hint, so the general hint is not added
            // as well.
            return a.use == AdapterUse::kUsed || a.use == AdapterUse::kNoSocket;
        });
    if (!anySearchAdapter) {
        hints.push_back({Problem::kNoUsableAdapter, "",
                         "No wired or wireless adapter is up with an IPv4 address, so the search "
                         "has nothing to send through. Connect this computer to the cameras' "
                         "network and give that adapter an IPv4 address (a static one in the "
                         "cameras' network, or from DHCP)."});
    }
    for (const AdapterReport& adapter : report.adapters) {
        AdapterHints(report, adapter, hints);
    }
    switch (report.portState) {
        case PortState::kHeld:
            hints.push_back({Problem::kPortHeld, "",
                             PortText(report) +
                                 " is held by another program, so no search can hear them. Close "
                                 "that program (another copy of this one, or another camera tool; "
                                 "\"ss -ulpn sport = :" +
                                 std::to_string(report.port) + "\" names it) and search again."});
            break;
        case PortState::kError:
            hints.push_back({Problem::kPortError, "",
                             PortText(report) + " cannot be opened (" + report.portError +
                                 "), so no search can hear them."});
            break;
        case PortState::kFree:
        case PortState::kOwnClient:
            break;
    }
    // Only with a free port, since a held or failing port already has its own hint.
    if (report.search == SearchState::kClientFailed && report.portState == PortState::kFree) {
        hints.push_back({Problem::kClientFailed, "",
                         "The KDSP client could not start (code " +
                             std::to_string(report.clientStartCode) + "), so no search ran."});
    }
    if (report.echo == EchoAccess::kUnavailable) {
        const std::string range =
            report.pingGroupRange.empty() ? "" : " (now \"" + report.pingGroupRange + "\")";
        hints.push_back(
            {Problem::kEchoUnavailable, "",
             "This program may open neither an ICMP ping socket nor a raw socket, so before it "
             "changes a camera's address it cannot check whether another device already uses "
             "the new one (it asks instead). Ping sockets are open to the groups in "
             "net.ipv4.ping_group_range" +
                 range +
                 ": the package sets \"0 2147483647\"; without it, sudo sysctl "
                 "net.ipv4.ping_group_range=\"0 2147483647\" does the same until the next boot."});
    }
    return hints;
}

AdapterUse StaticAdapterUse(const NetworkAdapter& adapter) {
    // The order matters: a loopback adapter that is up with an address is still kLoopback. Only
    // Ethernet or wireless adapters reach the up and address tests.
    if (adapter.kind == LinkKind::Loopback) {
        return AdapterUse::kLoopback;
    }
    if (adapter.kind == LinkKind::Other) {
        return AdapterUse::kNotEthernet;
    }
    if (!adapter.up) {
        return AdapterUse::kDown;
    }
    return adapter.ipv4 == 0 ? AdapterUse::kNoIpv4 : AdapterUse::kUsed;
}

bool InsideSubnets(uint32_t address, std::span<const AdapterAddress> subnets) {
    return std::any_of(subnets.begin(), subnets.end(), [&](const AdapterAddress& subnet) {
        return ((address ^ subnet.address) & subnet.netmask) == 0;
    });
}

bool ReachesThrough(const AdapterReport& adapter, uint32_t address) {
    // Routes pass through the same test, with the destination and mask acting as a subnet.
    return InsideSubnets(address, adapter.addresses) || InsideSubnets(address, adapter.routes);
}

std::string SubnetText(const AdapterAddress& address) {
    return Ipv4ToText(address.address) + "/" + std::to_string(std::popcount(address.netmask));
}

const char* LinkKindName(LinkKind kind) {
    switch (kind) {
        case LinkKind::Ethernet:
            return "ethernet";
        case LinkKind::Wireless:
            return "wireless";
        case LinkKind::Loopback:
            return "loopback";
        case LinkKind::Other:
            break;
    }
    // Other and any value outside the enumerators end here.
    return "other";
}

const char* NotUsedReason(AdapterUse use) {
    switch (use) {
        case AdapterUse::kUsed:
            return "";
        case AdapterUse::kLoopback:
            return "loopback";
        case AdapterUse::kNotEthernet:
            return "neither Ethernet nor 802.11";
        case AdapterUse::kDown:
            return "down";
        case AdapterUse::kNoIpv4:
            return "no IPv4 address";
        case AdapterUse::kNoSocket:
            return "no search socket";
    }
    // Any value outside the enumerators also gives "".
    return "";
}

}  // namespace vistrel
