#pragma once

// What the discovery diagnosis found: the adapters as the search sees them,
// the port replies arrive on, the ICMP sockets and how many cameras one
// search heard on each adapter; and the hints that explain the problems.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagnose/interface_addresses.h"
#include "discovery/kdsp_packet.h"
#include "platform/network_adapters.h"

namespace vistrel {

// Whether the search sends through an adapter, and why not.
enum class AdapterUse {
    kUsed,
    kLoopback,
    kNotEthernet,  // neither wired Ethernet nor 802.11
    kDown,
    kNoIpv4,
    kNoSocket,  // would qualify, but the search has no socket on it
};

// Cameras that answered on an adapter and on another one too: both reach
// one network segment.
struct SharedCameras {
    std::string adapter;  // the other one
    int cameras = 0;
};

struct AdapterReport {
    std::string name;
    int index = 0;
    LinkKind kind = LinkKind::Other;
    bool up = false;
    std::vector<AdapterAddress> addresses;
    // Networks a route leads to through it beyond its own subnets (no broadcast).
    std::vector<AdapterAddress> routes;
    AdapterUse use = AdapterUse::kNoIpv4;
    int answered = 0;        // cameras whose replies arrived on it
    int outsideSubnets = 0;  // of them, those outside every subnet of the adapter
    // Of those outside, the ones a route through it reaches, or a subnet or
    // route of another adapter that heard them: their pages can be reached.
    int outsideButReached = 0;
    std::vector<SharedCameras> alsoAnsweredOn;  // of them, those heard on another adapter too
};

enum class PortState {
    kFree,
    kHeld,       // another program holds it
    kOwnClient,  // this program's running client holds it; not tested
    kError,      // cannot be bound for another reason
};

enum class EchoAccess { kPingSocket, kRawSocket, kUnavailable };

enum class SearchState {
    kRan,
    kCancelled,
    kNoAdapter,     // not run: nothing to send through
    kClientFailed,  // not run: the KDSP client did not start
};

struct DiscoveryReport {
    std::vector<AdapterReport> adapters;
    uint16_t port = kKdspClientPort;
    PortState portState = PortState::kFree;
    std::string portError;  // the system's text with kError
    EchoAccess echo = EchoAccess::kUnavailable;
    std::string pingGroupRange;  // "" when it cannot be read
    SearchState search = SearchState::kNoAdapter;
    int clientStartCode = 0;  // with kClientFailed
    int passes = 0;
    int cameras = 0;  // every camera that answered
};

enum class Problem {
    kNoUsableAdapter,
    kAdapterWithoutIpv4,
    kAdapterDown,
    kAdapterWithoutSocket,
    kPortHeld,
    kPortError,
    kEchoUnavailable,
    kClientFailed,
    kNoCameraOnAdapter,
    kCamerasOutsideSubnets,
};

struct Hint {
    Problem problem;
    std::string adapter;  // "" when the problem is not one adapter's
    std::string text;     // what is wrong and what to do about it
};

// One hint per problem, in the order of the report.
std::vector<Hint> DiagnosisHints(const DiscoveryReport& report);

// The search's view of an adapter, from its kind, state and addresses alone.
AdapterUse StaticAdapterUse(const NetworkAdapter& adapter);
// Whether address (network order) lies in a subnet of one of the addresses.
bool InsideSubnets(uint32_t address, std::span<const AdapterAddress> subnets);
// Whether this computer reaches address through the adapter: one of its
// subnets, or a route through it.
bool ReachesThrough(const AdapterReport& adapter, uint32_t address);
// "192.168.77.2/24"
std::string SubnetText(const AdapterAddress& address);
// "ethernet", "wireless", "loopback" or "other"
const char* LinkKindName(LinkKind kind);
// Why the search does not use an adapter: "no IPv4 address", ...; "" when it does.
const char* NotUsedReason(AdapterUse use);

}  // namespace vistrel
