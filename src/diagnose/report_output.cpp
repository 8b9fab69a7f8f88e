/*
 * Renders a DiscoveryReport and its hints two ways: line-by-line text for people and an indented
 * JSON document for scripts. The anonymous helpers come in pairs, a short hyphenated name for JSON
 * and a phrase for text. In each switch the last case breaks to the shared return after it, so any
 * value outside the enum also gets that fallback. DiagnosisText builds adapter blocks through
 * AdapterText and then appends port, ICMP, search and hints. DiagnosisJson carries the same fields
 * in insertion order.
 */
#include "diagnose/report_output.h"

#include <nlohmann/json.hpp>

namespace vistrel {

namespace {

// Pluralises the count: 1 gives "1 camera", while 0 or 3 give "0 cameras" or "3 cameras".
std::string Cameras(int count) {
    return std::to_string(count) + (count == 1 ? " camera" : " cameras");
}

// Gives the hyphenated JSON names of the port state; PortStateText gives the sentences for the
// text output.
const char* PortStateName(PortState state) {
    switch (state) {
        case PortState::kFree:
            return "free";
        case PortState::kHeld:
            return "held";
        case PortState::kOwnClient:
            return "own-client";
        case PortState::kError:
            break;
    }
    return "error";
}

// Only the error case appends portError, as "cannot be opened: " followed by that text.
std::string PortStateText(const DiscoveryReport& report) {
    switch (report.portState) {
        case PortState::kFree:
            return "free";
        case PortState::kHeld:
            return "held by another program";
        case PortState::kOwnClient:
            return "in use by this program's KDSP client (not tested)";
        case PortState::kError:
            break;
    }
    return "cannot be opened: " + report.portError;
}

const char* EchoName(EchoAccess echo) {
    switch (echo) {
        case EchoAccess::kPingSocket:
            return "ping-socket";
        case EchoAccess::kRawSocket:
            return "raw-socket";
        case EchoAccess::kUnavailable:
            break;
    }
    return "unavailable";
}

const char* SearchStateName(SearchState state) {
    switch (state) {
        case SearchState::kRan:
            return "ran";
        case SearchState::kCancelled:
            return "cancelled";
        case SearchState::kNoAdapter:
            return "no-adapter";
        case SearchState::kClientFailed:
            break;
    }
    return "client-failed";
}

// Gives the JSON identifier of each problem. kEchoUnavailable maps to "icmp-unavailable", and
// values outside the enum fall to "cameras-outside-subnets".
const char* ProblemName(Problem problem) {
    switch (problem) {
        case Problem::kNoUsableAdapter:
            return "no-usable-adapter";
        case Problem::kAdapterWithoutIpv4:
            return "adapter-without-ipv4";
        case Problem::kAdapterDown:
            return "adapter-down";
        case Problem::kAdapterWithoutSocket:
            return "adapter-without-socket";
        case Problem::kPortHeld:
            return "port-held";
        case Problem::kPortError:
            return "port-error";
        case Problem::kEchoUnavailable:
            return "icmp-unavailable";
        case Problem::kClientFailed:
            return "client-failed";
        case Problem::kNoCameraOnAdapter:
            return "no-camera-on-adapter";
        case Problem::kCamerasOutsideSubnets:
            break;
    }
    return "cameras-outside-subnets";
}

const char* EchoText(EchoAccess echo) {
    switch (echo) {
        case EchoAccess::kPingSocket:
            return "ping socket";
        case EchoAccess::kRawSocket:
            return "raw socket";
        case EchoAccess::kUnavailable:
            break;
    }
    return "unavailable";
}

// With passes 1 and cameras 3 this gives "1 pass, 3 cameras answered", and passes 2 give "2
// passes, ...". Only the client-failed fallback shows clientStartCode.
std::string SearchText(const DiscoveryReport& report) {
    switch (report.search) {
        case SearchState::kRan:
            return std::to_string(report.passes) + (report.passes == 1 ? " pass, " : " passes, ") +
                   Cameras(report.cameras) + " answered";
        case SearchState::kCancelled:
            return "cancelled";
        case SearchState::kNoAdapter:
            return "not run, no adapter to send through";
        case SearchState::kClientFailed:
            break;
    }
    return "not run, the KDSP client could not start (code " +
           std::to_string(report.clientStartCode) + ")";
}

// Builds one adapter block: a heading line, one indented line per address, one per route, and then
// the answer counts with the adapters that shared its cameras. Those last lines appear only when
// this adapter was used and the search ran, so an unused adapter or a search that did not run
// shows no answer lines.
std::string AdapterText(const DiscoveryReport& report, const AdapterReport& adapter) {
    std::string text = "Adapter " + adapter.name + " (" + LinkKindName(adapter.kind) + ", " +
                       (adapter.up ? "up" : "down") + "): ";
    text += adapter.use == AdapterUse::kUsed
                ? "used by the search"
                : std::string("not used, ") + NotUsedReason(adapter.use);
    text += "\n";
    for (const AdapterAddress& address : adapter.addresses) {
        text += "  " + SubnetText(address);
        // A zero broadcast means the adapter has none, so the suffix is left off.
        if (address.broadcast != 0) {
            text += ", broadcast " + Ipv4ToText(address.broadcast);
        }
        text += "\n";
    }
    for (const AdapterAddress& route : adapter.routes) {
        text += "  route to " + SubnetText(route) + "\n";
    }
    if (adapter.use == AdapterUse::kUsed && report.search == SearchState::kRan) {
        text += "  " + Cameras(adapter.answered) + " answered, " +
                std::to_string(adapter.outsideSubnets) + " of them outside its subnets";
        // "0 of them outside" is still printed, but the parenthesised count appears only when it
        // is non-zero.
        if (adapter.outsideButReached > 0) {
            text += " (" + std::to_string(adapter.outsideButReached) +
                    " reached by a route or another adapter that heard them)";
        }
        text += "\n";
        for (const SharedCameras& shared : adapter.alsoAnsweredOn) {
            text += "  " + std::to_string(shared.cameras) + " of them answered on " +
                    shared.adapter + " too (both adapters reach their segment)\n";
        }
    }
    return text;
}

}  // namespace

// Lays out the adapter blocks first, then a blank line, the reply port, ICMP echo access and the
// search. With no hints it returns at once with "No problem found."; otherwise it counts the hints
// and lists each on a dash line.
std::string DiagnosisText(const DiscoveryReport& report, const std::vector<Hint>& hints) {
    std::string text;
    for (const AdapterReport& adapter : report.adapters) {
        text += AdapterText(report, adapter);
    }
    // An empty adapter list still gets a line, so the section is never blank.
    if (report.adapters.empty()) {
        text += "No network adapter.\n";
    }
    text +=
        "\nUDP port " + std::to_string(report.port) + " (replies): " + PortStateText(report) + "\n";
    text += std::string("ICMP echo: ") + EchoText(report.echo);
    // The sysctl value is shown only when the report captured one.
    if (!report.pingGroupRange.empty()) {
        text += " (net.ipv4.ping_group_range is " + report.pingGroupRange + ")";
    }
    text += "\nSearch: " + SearchText(report) + "\n\n";
    if (hints.empty()) {
        return text + "No problem found.\n";
    }
    // One hint gives "1 problem found:" and three give "3 problems found:".
    text += hints.size() == 1 ? "1 problem found:\n"
                              : std::to_string(hints.size()) + " problems found:\n";
    for (const Hint& hint : hints) {
        text += "- " + hint.text + "\n";
    }
    return text;
}

// Builds the same information as DiagnosisText as an ordered_json document, so keys come out in
// the order written here rather than sorted.
std::string DiagnosisJson(const DiscoveryReport& report, const std::vector<Hint>& hints) {
    using Json = nlohmann::ordered_json;
    Json adapters = Json::array();
    for (const AdapterReport& adapter : report.adapters) {
        Json addresses = Json::array();
        for (const AdapterAddress& address : adapter.addresses) {
            // A missing broadcast is written as an empty string, so every address object has the
            // same three keys.
            addresses.push_back(
                {{"address", Ipv4ToText(address.address)},
                 {"netmask", Ipv4ToText(address.netmask)},
                 {"broadcast",
                  address.broadcast != 0 ? Ipv4ToText(address.broadcast) : std::string()}});
        }
        Json routes = Json::array();
        for (const AdapterAddress& route : adapter.routes) {
            routes.push_back(SubnetText(route));
        }
        Json shared = Json::array();
        for (const SharedCameras& other : adapter.alsoAnsweredOn) {
            shared.push_back({{"adapter", other.adapter}, {"cameras", other.cameras}});
        }
        // Every adapter object carries all keys, including notUsedReason and the answer counts,
        // whatever its use and the search state. The text output, by contrast, prints counts only
        // for a used adapter after a search that ran.
        adapters.push_back({{"name", adapter.name},
                            {"kind", LinkKindName(adapter.kind)},
                            {"up", adapter.up},
                            {"addresses", std::move(addresses)},
                            {"routes", std::move(routes)},
                            {"used", adapter.use == AdapterUse::kUsed},
                            {"notUsedReason", NotUsedReason(adapter.use)},
                            {"answered", adapter.answered},
                            {"outsideSubnets", adapter.outsideSubnets},
                            {"outsideButReached", adapter.outsideButReached},
                            {"alsoAnsweredOn", std::move(shared)}});
    }
    Json problems = Json::array();
    for (const Hint& hint : hints) {
        problems.push_back({{"problem", ProblemName(hint.problem)},
                            {"adapter", hint.adapter},
                            {"text", hint.text}});
    }
    // dump indents by two spaces and keeps non-ASCII characters as they are. With the replace
    // handler, invalid UTF-8 sequences are substituted instead of raising a type error.
    const Json document = {
        {"adapters", std::move(adapters)},
        {"port",
         {{"number", report.port},
          {"state", PortStateName(report.portState)},
          {"error", report.portError}}},
        {"icmpEcho", EchoName(report.echo)},
        {"pingGroupRange", report.pingGroupRange},
        {"search",
         {{"state", SearchStateName(report.search)},
          {"passes", report.passes},
          {"cameras", report.cameras}}},
        {"problems", std::move(problems)},
    };
    // Adapter names are bytes, not always UTF-8.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vistrel
