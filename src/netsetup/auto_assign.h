#pragma once

// Automatic address assignment: free addresses of one local network found by
// an ICMP sweep and handed to the selected cameras, top-down in camera order.
// A front end runs the steps of AutoAssignSequence on a worker thread: check
// that ICMP works, choose the network (LocalSubnets, FindSubnet), sweep
// (cancellable, with progress; it needs no camera, so it may run beside the
// search), plan for the selected cameras, send, and confirm by the refresh
// search. The window sends only what its dialogs confirm, and sends it as
// "Setup Product IP" does; the command line sends the plan as it stands.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "netsetup/network_setup.h"
#include "netsetup/network_setup_sequence.h"
#include "platform/cancel_token.h"
#include "platform/icmp_sweep.h"
#include "platform/local_network.h"
#include "security/text_key.h"

namespace vistrel {

// One local address the station can hand addresses from, with its network.
struct LocalSubnet {
    uint32_t address = 0;  // the station's own, network order
    uint32_t netmask = 0;
    std::string adapter;
};

// Every IPv4 address of every wired adapter, in the adapters' order: the
// lines of the network choice.
std::vector<LocalSubnet> LocalSubnets(const LocalNetwork& local);
// "192.168.1.0/24" for the choice list and the command line.
std::string SubnetText(const LocalSubnet& subnet);
// The choice that "A.B.C.D/P" names: the station's own address or its network
// id, with the choice's prefix length.
std::optional<size_t> FindSubnet(std::span<const LocalSubnet> choices, std::string_view text);

// Most addresses probed for one run. A network larger than this offers its top
// addresses: room for every camera a run may select (1024) plus as many hosts
// already there, probed in two rounds of the sweep at most.
inline constexpr size_t kMaxCandidates = 2046;

// The addresses offered, top-down: broadcast - 1 down to network + 1 (only the
// top kMaxCandidates of a larger network), without the station's own. None
// for a /31 or /32 network, which has no address to spare.
std::vector<uint32_t> CandidateAddresses(const LocalSubnet& subnet);

// What every camera of a run is given besides its address.
struct AssignedNetwork {
    uint32_t netmask = 0;  // network order
    uint32_t gateway = 0;  // 0: no gateway
    uint32_t dns1 = 0;     // 0: none
    uint32_t dns2 = 0;
};

// The chosen network's mask; the default gateway only when it lies inside the
// chosen network (a camera cannot reach a router of another one); an empty or
// unreadable DNS text is 0.
AssignedNetwork AssignedNetworkFor(const LocalSubnet& subnet, const LocalNetwork& local);

// A camera of the run and what it is sent with.
struct AssignedCamera {
    KdspPacket row{};
    size_t listIndex = 0;  // its device-list row: the tag of a single camera's request
    std::string adminId;
    std::string password;
    std::optional<std::string> serverName;  // a new name, generation I only
};

// The record a camera is sent: generation I its first 128 bytes with the name
// (when given), the address, netmask, gateway, DNS, HTTP port 80 and a static
// type; generations J and K their whole record with the new values and a
// static type. The window's dialogs start from it.
ServerInfo AssignedImage(const AssignedCamera& camera, uint32_t address,
                         const AssignedNetwork& network);
// The set-request payload: saveConfig 1 for every generation, a K record
// (a J reply with flags included) without its IPv6 texts.
std::vector<uint8_t> AssignmentPayload(const AssignedCamera& camera, uint32_t address,
                                       const AssignedNetwork& network);

class IAddressSweep {
  public:
    virtual ~IAddressSweep() = default;
    virtual bool Ready() = 0;
    virtual SweepResult Sweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                              const SweepProgress& progress) = 0;
};

class IcmpAddressSweep final : public IAddressSweep {
  public:
    bool Ready() override { return IcmpSweepReady(); }
    SweepResult Sweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                      const SweepProgress& progress) override {
        return IcmpSweep(addresses, cancel, progress);
    }
};

enum class PlanStatus {
    Ready,            // an address for every camera
    NotEnough,        // fewer free addresses than cameras: nothing is sent
    IcmpUnavailable,  // nothing may be called free
    Cancelled,
};

struct AssignmentPlan {
    PlanStatus status = PlanStatus::Cancelled;
    std::vector<uint32_t> addresses;  // one per camera in camera order when Ready
    size_t candidates = 0;
    size_t answered = 0;  // candidates in use
    size_t free = 0;
};

// The message (section "Message") for a plan that sends nothing: IcmpInitFail,
// or AutoAssignNotEnough with the free count, the network and the camera count
// ("%d", "%s", "%d"); none for Ready, nor for Cancelled, which ends quietly.
TextKey PlanRefusalKey(PlanStatus status);

// The free candidates, top-down, one per camera; none when there are too few.
AssignmentPlan PlanAssignment(std::span<const uint32_t> candidates, const SweepResult& sweep,
                              size_t cameras);

struct AssignReport {
    ChangeOutcome outcome = ChangeOutcome::Cancelled;
    CgiRun cgi;
    uint32_t address = 0;  // the address sent
};

class AutoAssignSequence {
  public:
    explicit AutoAssignSequence(SetupTargets targets, Clock& clock = RealClock());

    // Probes the subnet's candidates; an unready sweep probes nothing.
    void SweepSubnet(const LocalSubnet& subnet, IAddressSweep& sweep,
                     const SweepProgress& progress = {});
    // One address per camera from the last sweep; every plan starts from no
    // found address. Before set replies are routed here.
    AssignmentPlan PlanFor(std::vector<AssignedCamera> cameras);
    // SweepSubnet, then PlanFor.
    AssignmentPlan FindAddresses(std::vector<AssignedCamera> cameras, const LocalSubnet& subnet,
                                 IAddressSweep& sweep, const SweepProgress& progress = {});
    const AssignmentPlan& Plan() const { return plan_; }
    const std::vector<AssignedCamera>& Cameras() const { return cameras_; }

    // Sends each camera its address when the plan is Ready and nothing was
    // cancelled. One camera goes as "Setup Product IP" would send it (a K
    // camera in web mode 2 or 4 by CGI); several go by KDSP whatever their web
    // mode. Cameras sent by KDSP enter the search's pending table.
    std::vector<AssignReport> Send(const AssignedNetwork& network, INetworkCgi& cgi);

    // The refresh search that waits for the changed cameras; false when it
    // cannot start or nothing was changed.
    bool StartConfirmation();
    // Whether the camera answered this run's set request with a refusal.
    bool PasswordRefused(size_t camera) const;

    // From any thread: ends the sweep within a read slice and keeps Send
    // from sending.
    void Cancel() { cancel_.Cancel(); }
    const CancelToken& Cancellation() const { return cancel_; }
    // Set replies, from the KDSP receive thread.
    void OnRoutedPacket(const KdspPacket& packet);

  private:
    NetworkChange ChangeFor(size_t camera, const AssignedNetwork& network) const;

    SetupTargets targets_;
    Clock& clock_;
    CancelToken cancel_;
    std::vector<uint32_t> candidates_;
    SweepResult swept_;
    AssignmentPlan plan_;
    bool anyChanged_ = false;
    std::atomic<uint32_t> requestId_{0};  // read by the receive thread
    mutable std::mutex camerasMutex_;     // the receive thread looks cameras up
    std::vector<AssignedCamera> cameras_;
    std::vector<bool> refused_;
};

}  // namespace vistrel
