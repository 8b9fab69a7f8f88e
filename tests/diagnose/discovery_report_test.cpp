// The hint rules and the two renderings of a diagnosis, from reports made by
// hand: no socket is opened.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "diagnose/discovery_report.h"
#include "diagnose/interface_addresses.h"
#include "diagnose/report_output.h"
#include "problems_found.h"

namespace vistrel {
namespace {

// An empty broadcast string is tested by its first character and stored as 0.
AdapterAddress Address(const char* address, const char* netmask, const char* broadcast = "") {
    AdapterAddress result;
    result.address = *ParseIpv4(address);
    result.netmask = *ParseIpv4(netmask);
    result.broadcast = *broadcast ? *ParseIpv4(broadcast) : 0;
    return result;
}

// The static counter is shared by all calls, so every adapter made in this test program gets a
// distinct index. up is false only for kDown.
AdapterReport Adapter(const char* name, LinkKind kind, AdapterUse use,
                      std::vector<AdapterAddress> addresses = {}) {
    static int index = 0;
    AdapterReport adapter;
    adapter.name = name;
    adapter.index = ++index;
    adapter.kind = kind;
    adapter.up = use != AdapterUse::kDown;
    adapter.use = use;
    adapter.addresses = std::move(addresses);
    return adapter;
}

// A workstation where everything works: loopback, a tunnel the search
// ignores, and eth0 that heard three cameras of its own subnet.
DiscoveryReport HealthyReport() {
    // The adapter order matters: Eth0() relies on eth0 being the third adapter.
    DiscoveryReport report;
    report.adapters.push_back(Adapter("lo", LinkKind::Loopback, AdapterUse::kLoopback,
                                      {Address("127.0.0.1", "255.0.0.0")}));
    report.adapters.push_back(Adapter("tun0", LinkKind::Other, AdapterUse::kNotEthernet));
    report.adapters.push_back(Adapter("eth0", LinkKind::Ethernet, AdapterUse::kUsed,
                                      {Address("192.168.77.2", "255.255.255.0", "192.168.77.255"),
                                       Address("10.20.0.5", "255.255.0.0", "10.20.255.255")}));
    // outsideSubnets stays 0, so all three cameras count as inside eth0's subnets.
    report.adapters.back().answered = 3;
    report.portState = PortState::kFree;
    report.echo = EchoAccess::kPingSocket;
    report.pingGroupRange = "0 2147483647";
    report.search = SearchState::kRan;
    report.passes = 2;
    report.cameras = 3;
    return report;
}

// Index 2 holds only while adapters are appended after eth0, never inserted before it.
AdapterReport& Eth0(DiscoveryReport& report) {
    return report.adapters[2];
}

using test::Found;
using test::ProblemsOf;

TEST(DiagnosisHints, AWorkingNetworkHasNone) {
    const DiscoveryReport report = HealthyReport();
    EXPECT_TRUE(DiagnosisHints(report).empty());
    // With no hints passed, the text must end with the 18-character "No problem found.\n".
    const std::string text = DiagnosisText(report, {});
    EXPECT_NE(text.find("Adapter eth0 (ethernet, up): used by the search\n"
                        "  192.168.77.2/24, broadcast 192.168.77.255\n"
                        "  10.20.0.5/16, broadcast 10.20.255.255\n"
                        "  3 cameras answered, 0 of them outside its subnets\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Adapter tun0 (other, up): not used, neither Ethernet nor 802.11\n"),
              std::string::npos);
    EXPECT_NE(text.find("Search: 2 passes, 3 cameras answered\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 18), "No problem found.\n");
}

// Each case spoils one part of a healthy report and lists exactly the problems, with the adapter
// named where one applies. An empty list means the change alone is no problem, such as a raw
// socket, the window's own client on the port, or silence after a cancelled search.
TEST(DiagnosisHints, EachProblemGetsItsHint) {
    const struct {
        const char* what;
        void (*spoil)(DiscoveryReport&);
        Found expected;
    } cases[] = {
        {"eth0 without IPv4, the only adapter the search could use",
         [](DiscoveryReport& r) {
             // The replacement adapter has no addresses, and with the search unable to start, the
             // report gains both a general and a per-adapter problem.
             Eth0(r) = Adapter("eth0", LinkKind::Ethernet, AdapterUse::kNoIpv4);
             r.search = SearchState::kNoAdapter;
         },
         {{Problem::kNoUsableAdapter, ""}, {Problem::kAdapterWithoutIpv4, "eth0"}}},
        {"a second adapter without IPv4",
         [](DiscoveryReport& r) {
             r.adapters.push_back(Adapter("wlan0", LinkKind::Wireless, AdapterUse::kNoIpv4));
         },
         {{Problem::kAdapterWithoutIpv4, "wlan0"}}},
        {"a second adapter switched off",
         [](DiscoveryReport& r) {
             r.adapters.push_back(Adapter("eth1", LinkKind::Ethernet, AdapterUse::kDown));
         },
         {{Problem::kAdapterDown, "eth1"}}},
        {"an adapter the running client has no socket on",
         [](DiscoveryReport& r) { Eth0(r).use = AdapterUse::kNoSocket; },
         {{Problem::kAdapterWithoutSocket, "eth0"}}},
        {"the reply port held: the client could not start either",
         [](DiscoveryReport& r) {
             r.portState = PortState::kHeld;
             r.search = SearchState::kClientFailed;
             r.clientStartCode = 3;
         },
         {{Problem::kPortHeld, ""}}},
        {"the reply port refused otherwise",
         [](DiscoveryReport& r) {
             r.portState = PortState::kError;
             r.portError = "Permission denied";
         },
         {{Problem::kPortError, ""}}},
        {"the client failed with the port free",
         [](DiscoveryReport& r) {
             r.search = SearchState::kClientFailed;
             r.clientStartCode = 4;
         },
         {{Problem::kClientFailed, ""}}},
        {"no ICMP socket",
         [](DiscoveryReport& r) { r.echo = EchoAccess::kUnavailable; },
         {{Problem::kEchoUnavailable, ""}}},
        {"a raw socket is enough", [](DiscoveryReport& r) { r.echo = EchoAccess::kRawSocket; }, {}},
        {"the window's own client holds the port",
         [](DiscoveryReport& r) { r.portState = PortState::kOwnClient; },
         {}},
        {"silence on a used adapter",
         [](DiscoveryReport& r) { Eth0(r).answered = 0; },
         {{Problem::kNoCameraOnAdapter, "eth0"}}},
        {"silence counts only after a search that ran",
         [](DiscoveryReport& r) {
             Eth0(r).answered = 0;
             r.search = SearchState::kCancelled;
         },
         {}},
        {"cameras outside the adapter's subnets",
         [](DiscoveryReport& r) { Eth0(r).outsideSubnets = 2; },
         {{Problem::kCamerasOutsideSubnets, "eth0"}}},
    };
    for (const auto& c : cases) {
        DiscoveryReport report = HealthyReport();
        c.spoil(report);
        EXPECT_EQ(ProblemsOf(report), c.expected) << c.what;
    }
}

// Three problems give three hints, in this order: cameras outside subnets, the port error, then
// the missing ICMP echo. The ping range "1 0" must be quoted back as it stands.
TEST(DiagnosisHints, TextsSayWhatIsWrongWhereAndWhatToDo) {
    DiscoveryReport report = HealthyReport();
    Eth0(report).outsideSubnets = 2;
    report.echo = EchoAccess::kUnavailable;
    report.pingGroupRange = "1 0";
    report.portState = PortState::kError;
    report.portError = "Permission denied";
    const auto hints = DiagnosisHints(report);
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints[0].text.rfind("2 cameras answered on eth0 from outside its subnets "
                                  "(192.168.77.2/24, 10.20.0.5/16): they are listed",
                                  0),
              0u)
        << hints[0].text;
    EXPECT_NE(hints[0].text.find("cannot be reached until each gets an address"),
              std::string::npos);
    EXPECT_NE(hints[1].text.find("UDP port 51001, where cameras send their replies, cannot be "
                                 "opened (Permission denied)"),
              std::string::npos)
        << hints[1].text;
    EXPECT_NE(hints[2].text.find("net.ipv4.ping_group_range (now \"1 0\")"), std::string::npos)
        << hints[2].text;

    const std::string text = DiagnosisText(report, hints);
    EXPECT_NE(text.find("UDP port 51001 (replies): cannot be opened: Permission denied\n"),
              std::string::npos);
    EXPECT_NE(text.find("ICMP echo: unavailable (net.ipv4.ping_group_range is 1 0)\n"),
              std::string::npos);
    // The count and the first hint follow the header directly.
    EXPECT_NE(text.find("3 problems found:\n- 2 cameras answered on eth0"), std::string::npos);
}

// Each adapter's outside camera is reached through the other adapter, so outsideButReached equals
// outsideSubnets on both and no hint arises.
TEST(DiagnosisText, NamesTheOtherAdapterThatHeardACamera) {
    // wlan0 reaches eth0's segment too: it hears two of eth0's cameras, one
    // of them in its own subnet, the other in eth0's.
    DiscoveryReport report = HealthyReport();
    report.adapters.push_back(Adapter("wlan0", LinkKind::Wireless, AdapterUse::kUsed,
                                      {Address("10.30.0.9", "255.255.255.0")}));
    AdapterReport& wlan0 = report.adapters.back();
    wlan0.answered = 2;
    wlan0.outsideSubnets = 1;
    wlan0.outsideButReached = 1;
    wlan0.alsoAnsweredOn = {{"eth0", 2}};
    Eth0(report).outsideSubnets = 1;
    Eth0(report).outsideButReached = 1;
    Eth0(report).alsoAnsweredOn = {{"wlan0", 2}};
    // Every camera lies in a subnet of an adapter that heard it.
    EXPECT_TRUE(DiagnosisHints(report).empty());
    // The route is added after the hint check, so it affects only the rendered text.
    Eth0(report).routes = {Address("10.40.0.0", "255.255.0.0")};
    const std::string text = DiagnosisText(report, {});
    EXPECT_NE(text.find("  10.20.0.5/16, broadcast 10.20.255.255\n  route to 10.40.0.0/16\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  3 cameras answered, 1 of them outside its subnets (1 reached by a "
                        "route or another adapter that heard them)\n"
                        "  2 of them answered on wlan0 too (both adapters reach their segment)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  2 cameras answered, 1 of them outside its subnets (1 reached"),
              std::string::npos)
        << text;
    // Once wlan0's outside camera is no longer counted as reached, the problem moves to wlan0
    // alone.
    wlan0.outsideButReached = 0;
    EXPECT_EQ(ProblemsOf(report), (Found{{Problem::kCamerasOutsideSubnets, "wlan0"}}));
}

TEST(DiagnosisJson, CarriesTheReportAndNamesEachProblem) {
    DiscoveryReport report = HealthyReport();
    report.adapters.push_back(Adapter("wlan0", LinkKind::Wireless, AdapterUse::kNoIpv4));
    Eth0(report).outsideSubnets = 1;
    Eth0(report).outsideButReached = 1;
    // eth1 is not an adapter in this report; the JSON carries the name as given.
    Eth0(report).alsoAnsweredOn = {{"eth1", 2}};
    Eth0(report).routes = {Address("10.40.0.0", "255.255.0.0")};
    const auto json = nlohmann::json::parse(DiagnosisJson(report, DiagnosisHints(report)));
    ASSERT_EQ(json["adapters"].size(), 4u);
    EXPECT_EQ(json["adapters"][2],
              (nlohmann::json{{"name", "eth0"},
                              {"kind", "ethernet"},
                              {"up", true},
                              {"addresses",
                               {{{"address", "192.168.77.2"},
                                 {"netmask", "255.255.255.0"},
                                 {"broadcast", "192.168.77.255"}},
                                {{"address", "10.20.0.5"},
                                 {"netmask", "255.255.0.0"},
                                 {"broadcast", "10.20.255.255"}}}},
                              {"routes", {"10.40.0.0/16"}},
                              {"used", true},
                              {"notUsedReason", ""},
                              {"answered", 3},
                              {"outsideSubnets", 1},
                              {"outsideButReached", 1},
                              {"alsoAnsweredOn", {{{"adapter", "eth1"}, {"cameras", 2}}}}}));
    // Loopback was built without a broadcast, so 0 renders as an empty string.
    EXPECT_EQ(json["adapters"][0]["addresses"][0]["broadcast"], "");
    EXPECT_EQ(json["adapters"][3]["notUsedReason"], "no IPv4 address");
    EXPECT_EQ(json["port"], (nlohmann::json{{"number", 51001}, {"state", "free"}, {"error", ""}}));
    EXPECT_EQ(json["icmpEcho"], "ping-socket");
    EXPECT_EQ(json["search"], (nlohmann::json{{"state", "ran"}, {"passes", 2}, {"cameras", 3}}));
    ASSERT_EQ(json["problems"].size(), 1u);
    EXPECT_EQ(json["problems"][0]["problem"], "adapter-without-ipv4");
    EXPECT_EQ(json["problems"][0]["adapter"], "wlan0");
}

TEST(DiscoveryReport, AdapterUseAndSubnets) {
    const struct {
        LinkKind kind;
        bool up;
        const char* ipv4;
        AdapterUse use;
    } cases[] = {
        {LinkKind::Loopback, true, "127.0.0.1", AdapterUse::kLoopback},
        {LinkKind::Other, true, "10.8.0.2", AdapterUse::kNotEthernet},
        {LinkKind::Ethernet, false, "192.168.1.2", AdapterUse::kDown},
        {LinkKind::Wireless, true, "0.0.0.0", AdapterUse::kNoIpv4},
        {LinkKind::Wireless, true, "192.168.1.2", AdapterUse::kUsed},
    };
    for (const auto& c : cases) {
        NetworkAdapter adapter;
        adapter.kind = c.kind;
        adapter.up = c.up;
        adapter.ipv4 = *ParseIpv4(c.ipv4);
        EXPECT_EQ(StaticAdapterUse(adapter), c.use) << LinkKindName(c.kind) << " " << c.ipv4;
    }
    const std::vector<AdapterAddress> subnets = {Address("192.168.77.2", "255.255.255.0"),
                                                 Address("10.20.0.5", "255.255.0.0")};
    EXPECT_TRUE(InsideSubnets(*ParseIpv4("192.168.77.200"), subnets));
    EXPECT_TRUE(InsideSubnets(*ParseIpv4("10.20.255.1"), subnets));
    EXPECT_FALSE(InsideSubnets(*ParseIpv4("10.21.0.1"), subnets));
    EXPECT_FALSE(InsideSubnets(*ParseIpv4("192.168.78.2"), subnets));
    EXPECT_FALSE(InsideSubnets(*ParseIpv4("192.168.77.2"), {}));

    AdapterReport routed = Adapter("eth0", LinkKind::Ethernet, AdapterUse::kUsed, subnets);
    routed.routes = {Address("10.30.0.0", "255.255.255.0")};
    EXPECT_TRUE(ReachesThrough(routed, *ParseIpv4("10.30.0.7")));
    EXPECT_TRUE(ReachesThrough(routed, *ParseIpv4("10.20.0.7")));
    EXPECT_FALSE(ReachesThrough(routed, *ParseIpv4("10.31.0.7")));
}

// Of the five rows, only s1's second row and s2's row become routes. s1's default route is not
// among the results, the non-hex destination of s3 is rejected, and the short s4 row is skipped.
TEST(DiscoveryReport, RoutesFromTheRoutingTable) {
    // As the system prints it: addresses as held in memory, in hexadecimal.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "s1\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "s1\t004DA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "s2\t0000140A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "s3\t0000XY0A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "s4\t0000140A\n";
    const auto routes = RoutesFromTable(table);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].adapter, "s1");
    EXPECT_EQ(Ipv4ToText(routes[0].destination), "192.168.77.0");
    EXPECT_EQ(Ipv4ToText(routes[0].netmask), "255.255.255.0");
    EXPECT_EQ(routes[1].adapter, "s2");
    EXPECT_EQ(Ipv4ToText(routes[1].destination), "10.20.0.0");
    EXPECT_EQ(Ipv4ToText(routes[1].netmask), "255.255.0.0");
}

}  // namespace
}  // namespace vistrel
