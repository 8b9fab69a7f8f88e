/*
 * Turns the station's own IPv4 addresses into subnet choices, lists a chosen subnet's host
 * addresses from the top down, and gives the selected cameras the first ones a sweep found free.
 * AutoAssignSequence carries the state between steps. SweepSubnet stores the candidates and the
 * sweep result, and PlanFor stores the cameras and the plan. Send builds one NetworkChange per
 * camera from that plan and sends it, and StartConfirmation starts the refresh search. Each step
 * reads what the one before it stored. OnRoutedPacket runs on the receive thread and flags refused
 * cameras under camerasMutex_, matching replies by the request id that Send sets.
 */
#include "netsetup/auto_assign.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <charconv>

#include "netsetup/network_rules.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

int PrefixLength(uint32_t netmask) {
    return std::popcount(netmask);
}

uint32_t HostOrder(uint32_t networkOrder) {
    return ntohl(networkOrder);
}
uint32_t NetworkOrder(uint32_t hostOrder) {
    return htonl(hostOrder);
}

// Empty or unreadable text becomes 0, which AssignedNetwork reads as "none".
uint32_t AddressOrZero(const std::string& text) {
    return ParseDottedQuad(text).value_or(0);
}

std::span<const uint8_t, kDeviceKeySize> KeyOf(const ServerInfo& info) {
    return std::span<const uint8_t, kDeviceKeySize>(info.deviceKey, kDeviceKeySize);
}

}  // namespace

std::vector<LocalSubnet> LocalSubnets(const LocalNetwork& local) {
    std::vector<LocalSubnet> subnets;
    // Pairs addresses and netmasks by index and ignores the extra entries of the longer list; a
    // missing adapter name becomes an empty string.
    for (size_t i = 0; i < local.addresses.size() && i < local.netmasks.size(); ++i) {
        const std::string adapter = i < local.adapterNames.size() ? local.adapterNames[i] : "";
        subnets.push_back({local.addresses[i], local.netmasks[i], adapter});
    }
    return subnets;
}

std::string SubnetText(const LocalSubnet& subnet) {
    return Ipv4ToText(subnet.address & subnet.netmask) + "/" +
           std::to_string(PrefixLength(subnet.netmask));
}

std::optional<size_t> FindSubnet(std::span<const LocalSubnet> choices, std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // ParseDottedQuad decides what counts as an address; a failure is caught below together with
    // the prefix checks.
    const auto address = ParseDottedQuad(text.substr(0, slash));
    const std::string_view bits = text.substr(slash + 1);
    int prefix = -1;
    // from_chars rejects an empty prefix, a sign or leading spaces, and the end check rejects
    // trailing text such as "24x".
    const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    if (!address || error != std::errc() || end != bits.data() + bits.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < choices.size(); ++i) {
        const LocalSubnet& choice = choices[i];
        const bool named = *address == choice.address ||
                           (*address & choice.netmask) == (choice.address & choice.netmask);
        if (named && prefix == PrefixLength(choice.netmask)) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<uint32_t> CandidateAddresses(const LocalSubnet& subnet) {
    // The arithmetic is done in host order so that decrementing walks the addresses downwards.
    const uint32_t mask = HostOrder(subnet.netmask);
    const uint32_t network = HostOrder(subnet.address) & mask;
    const uint32_t broadcast = network | ~mask;
    std::vector<uint32_t> candidates;
    // A /32 gives a difference of 0 and a /31 gives 1, so neither has a host between network and
    // broadcast; a /30 gives 3 and yields .2 and .1.
    if (broadcast - network < 2) {
        return candidates;
    }
    for (uint32_t host = broadcast - 1; host > network && candidates.size() < kMaxCandidates;
         --host) {
        if (NetworkOrder(host) != subnet.address) {
            candidates.push_back(NetworkOrder(host));
        }
    }
    return candidates;
}

AssignedNetwork AssignedNetworkFor(const LocalSubnet& subnet, const LocalNetwork& local) {
    AssignedNetwork network;
    network.netmask = subnet.netmask;
    const uint32_t gateway = AddressOrZero(local.defaultGateway);
    // An unreadable gateway text parses as 0, which only passes this test when the subnet's
    // network id is itself 0.
    if ((gateway & subnet.netmask) == (subnet.address & subnet.netmask)) {
        network.gateway = gateway;
    }
    network.dns1 = AddressOrZero(local.dns1);
    network.dns2 = AddressOrZero(local.dns2);
    return network;
}

ServerInfo AssignedImage(const AssignedCamera& camera, uint32_t address,
                         const AssignedNetwork& network) {
    // Starts from the listed record, so generation J and K cameras keep their HTTP port and name;
    // ipType 0 is the static type.
    ServerInfo image = camera.row.info;
    image.ipAddress = address;
    image.netmask = network.netmask;
    image.gateway = network.gateway;
    image.dns1 = network.dns1;
    image.dns2 = network.dns2;
    image.ipType = 0;
    if (Generation(camera.row.hdr) == 'I') {
        image.httpPort = 80;
        if (camera.serverName) {
            SetFieldText(image.serverName, *camera.serverName);
        }
    }
    return image;
}

std::vector<uint8_t> AssignmentPayload(const AssignedCamera& camera, uint32_t address,
                                       const AssignedNetwork& network) {
    return NetworkSetPayload(camera.row, AssignedImage(camera, address, network),
                             SaveOption::SaveConfiguration);
}

// Ready and Cancelled fall through to an empty TextKey, meaning no message.
TextKey PlanRefusalKey(PlanStatus status) {
    switch (status) {
        case PlanStatus::NotEnough:
            return MessageKey("AutoAssignNotEnough");
        case PlanStatus::IcmpUnavailable:
            return MessageKey("IcmpInitFail");
        case PlanStatus::Ready:
        case PlanStatus::Cancelled:
            break;
    }
    return {};
}

AssignmentPlan PlanAssignment(std::span<const uint32_t> candidates, const SweepResult& sweep,
                              size_t cameras) {
    AssignmentPlan plan;
    plan.candidates = candidates.size();
    std::vector<uint32_t> free;
    // Outcomes pair with candidates by index, and only the shorter of the two is read. Outcomes
    // that are neither Free nor Answered count toward neither total.
    for (size_t i = 0; i < candidates.size() && i < sweep.outcomes.size(); ++i) {
        if (sweep.outcomes[i] == SweepOutcome::Free) {
            // Free addresses keep the candidates' top-down order, so camera 0 gets the highest
            // free address.
            free.push_back(candidates[i]);
        } else if (sweep.outcomes[i] == SweepOutcome::Answered) {
            ++plan.answered;
        }
    }
    plan.free = free.size();
    // The checks run in priority order: an unusable ICMP sweep outranks cancellation, which
    // outranks a shortage. With 10 free and 3 cameras the plan is Ready and takes the first three
    // free addresses.
    if (sweep.icmpUnavailable) {
        plan.status = PlanStatus::IcmpUnavailable;
    } else if (sweep.cancelled) {
        plan.status = PlanStatus::Cancelled;
    } else if (free.size() < cameras) {
        plan.status = PlanStatus::NotEnough;
    } else {
        plan.status = PlanStatus::Ready;
        // This cannot overrun, because the branch is reached only when cameras <= free.size().
        plan.addresses.assign(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(cameras));
    }
    return plan;
}

AutoAssignSequence::AutoAssignSequence(SetupTargets targets, Clock& clock)
    : targets_(targets), clock_(clock) {}

void AutoAssignSequence::SweepSubnet(const LocalSubnet& subnet, IAddressSweep& sweep,
                                     const SweepProgress& progress) {
    // Candidates are stored even when nothing is probed, so the plan still reports their count.
    candidates_ = CandidateAddresses(subnet);
    if (!sweep.Ready()) {
        // Resetting clears the outcomes of any earlier sweep, so PlanFor sees only the
        // IcmpUnavailable flag.
        swept_ = SweepResult{};
        swept_.icmpUnavailable = true;
        return;
    }
    swept_ = sweep.Sweep(candidates_, cancel_, progress);
}

AssignmentPlan AutoAssignSequence::PlanFor(std::vector<AssignedCamera> cameras) {
    {
        // The receive thread reads cameras_ and refused_ in OnRoutedPacket, so both are replaced
        // together under the lock, and every refusal flag starts false.
        std::lock_guard lock(camerasMutex_);
        cameras_ = std::move(cameras);
        refused_.assign(cameras_.size(), false);
    }
    plan_ = PlanAssignment(candidates_, swept_, cameras_.size());
    // A cancel that arrives after the sweep still wins over a Ready plan and leaves it with no
    // addresses.
    if (cancel_.Cancelled()) {
        plan_.status = PlanStatus::Cancelled;
        plan_.addresses.clear();
    }
    return plan_;
}

AssignmentPlan AutoAssignSequence::FindAddresses(std::vector<AssignedCamera> cameras,
                                                 const LocalSubnet& subnet, IAddressSweep& sweep,
                                                 const SweepProgress& progress) {
    SweepSubnet(subnet, sweep, progress);
    return PlanFor(std::move(cameras));
}

// Needs a Ready plan from PlanFor, because plan_.addresses is indexed by the camera's place in
// cameras_.
NetworkChange AutoAssignSequence::ChangeFor(size_t camera, const AssignedNetwork& network) const {
    const AssignedCamera& assigned = cameras_[camera];
    NetworkChange change;
    change.row = assigned.row;
    change.image = AssignedImage(assigned, plan_.addresses[camera], network);
    change.adminId = assigned.adminId;
    change.password = assigned.password;
    // One camera is tagged with its list row, several with their place in the run.
    change.tag = static_cast<uint16_t>(cameras_.size() == 1 ? assigned.listIndex : camera);
    return change;
}

std::vector<AssignReport> AutoAssignSequence::Send(const AssignedNetwork& network,
                                                   INetworkCgi& cgi) {
    std::vector<AssignReport> reports(cameras_.size());
    // Without a Ready plan, or after a cancel, each report keeps its default outcome Cancelled and
    // address 0.
    if (plan_.status != PlanStatus::Ready || cancel_.Cancelled()) {
        return reports;
    }
    // Only this run's cameras are waited for.
    targets_.search.Pending().Clear();
    // Stored before the first request goes out, so a reply arriving during the loop is compared
    // with this run's id.
    requestId_ = DeviceSearch::RequestIdNow();
    SetRequestPacer pacer(clock_);
    // A cancel stops the loop between cameras; the cameras not reached keep the Cancelled outcome.
    for (size_t i = 0; i < cameras_.size() && !cancel_.Cancelled(); ++i) {
        const NetworkChange change = ChangeFor(i, network);
        reports[i].address = change.image.ipAddress;
        if (cameras_.size() == 1) {
            const ChangeReport sent = SendNetworkChange(change, targets_.client, targets_.sockets,
                                                        cgi, requestId_, targets_.search.Pending());
            reports[i].outcome = sent.outcome;
            reports[i].cgi = sent.cgi;
        } else {
            reports[i].outcome = SendChangeByKdsp(change, targets_.client, targets_.sockets,
                                                  requestId_, targets_.search.Pending());
            // Only the KDSP batch is paced, one Sent() after each camera's request.
            pacer.Sent();
        }
        // StartConfirmation reads this flag, so a run with no change sent never starts the refresh
        // search.
        anyChanged_ |= reports[i].outcome == ChangeOutcome::SentByKdsp ||
                       reports[i].outcome == ChangeOutcome::ChangedByCgi;
        if (reports[i].outcome == ChangeOutcome::ChangedByCgi) {
            // A CGI change is confirmed the same way: the camera must answer the search.
            targets_.search.Pending().Add(KeyOf(cameras_[i].row.info));
        }
    }
    return reports;
}

bool AutoAssignSequence::StartConfirmation() {
    // The refresh search uses the request id of the last Send.
    return anyChanged_ && targets_.search.StartRefreshSearch(requestId_);
}

bool AutoAssignSequence::PasswordRefused(size_t camera) const {
    std::lock_guard lock(camerasMutex_);
    // An index outside the run counts as not refused.
    return camera < refused_.size() && refused_[camera];
}

void AutoAssignSequence::OnRoutedPacket(const KdspPacket& packet) {
    // Only this run's set replies whose address field is kAuthRefusedAddress are taken as
    // refusals; every other packet is ignored.
    if (packet.hdr.op != kOpSetReply || packet.hdr.requestId != requestId_ ||
        packet.info.ipAddress != kAuthRefusedAddress) {
        return;
    }
    std::lock_guard lock(camerasMutex_);
    // The device key identifies the camera. With duplicate keys, only the first matching camera is
    // flagged.
    const auto camera = std::find_if(
        cameras_.begin(), cameras_.end(),
        [&](const AssignedCamera& c) { return SameDeviceKey(c.row.info, packet.info); });
    if (camera != cameras_.end()) {
        targets_.rows.ApplySetReply(packet);
        refused_[static_cast<size_t>(camera - cameras_.begin())] = true;
    }
}

}  // namespace vistrel
