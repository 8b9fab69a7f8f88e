// Automatic assignment without a network: the candidates of a subnet, the
// plan over a sweep's outcomes, the bytes each generation is sent, and the
// sequence's refusals (too few addresses, no ICMP, cancel).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "fake_clock.h"
#include "netsetup/auto_assign.h"
#include "search_doubles.h"

namespace vistrel {
namespace {

// Gives the network-order address of a dotted text, compared directly with the addresses the code
// under test produces.
uint32_t Ip(const std::string& text) {
    in_addr addr{};
    inet_pton(AF_INET, text.c_str(), &addr);
    return addr.s_addr;
}

std::vector<uint32_t> Ips(std::initializer_list<const char*> texts) {
    std::vector<uint32_t> addresses;
    for (const char* text : texts) {
        addresses.push_back(Ip(text));
    }
    return addresses;
}

TEST(AutoAssignCandidates, TopDownInsideTheSubnetWithoutTheStation) {
    const struct {
        const char* address;
        const char* netmask;
        const char* first;
        const char* last;
        size_t count;
    } cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.1.254", "192.168.1.1", 253},
        // Candidates keep the station's network: .126 under a /25.
        {"192.168.1.20", "255.255.255.128", "192.168.1.126", "192.168.1.1", 125},
        {"192.168.1.130", "255.255.255.128", "192.168.1.254", "192.168.1.129", 125},
        {"10.0.0.1", "255.255.255.252", "10.0.0.2", "10.0.0.2", 1},
        // A large network offers its top addresses only.
        {"10.20.0.5", "255.255.0.0", "10.20.255.254", "10.20.248.1", kMaxCandidates},
    };
    for (const auto& c : cases) {
        const auto candidates = CandidateAddresses({Ip(c.address), Ip(c.netmask), "eth0"});
        ASSERT_EQ(candidates.size(), c.count) << c.address << " " << c.netmask;
        EXPECT_EQ(candidates.front(), Ip(c.first)) << c.netmask;
        EXPECT_EQ(candidates.back(), Ip(c.last)) << c.netmask;
        // Order is checked on host-order values, since ntohl turns the stored network-order
        // addresses into comparable numbers.
        EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end(),
                                   [](uint32_t a, uint32_t b) { return ntohl(a) > ntohl(b); }));
    }
    // /31 and /32 have no address to spare: nothing, rather than an unprobed ".1".
    EXPECT_TRUE(CandidateAddresses({Ip("10.0.0.0"), Ip("255.255.255.254"), ""}).empty());
    EXPECT_TRUE(CandidateAddresses({Ip("10.0.0.7"), Ip("255.255.255.255"), ""}).empty());
}

SweepResult Outcomes(std::vector<SweepOutcome> outcomes) {
    SweepResult result;
    result.outcomes = std::move(outcomes);
    return result;
}

// Addresses go out in candidate order, the first free one to the first camera; both Answered and
// Unavailable are passed over, but only Answered adds to plan.answered.
TEST(AutoAssignPlan, FreeAddressesTopDownInCameraOrder) {
    using enum SweepOutcome;
    const auto candidates =
        Ips({"192.168.1.254", "192.168.1.253", "192.168.1.252", "192.168.1.251", "192.168.1.250"});
    // .254 in use, .252 never settled: the cameras get .253, .251, .250.
    const AssignmentPlan plan =
        PlanAssignment(candidates, Outcomes({Answered, Free, Unavailable, Free, Free}), 3);
    EXPECT_EQ(plan.status, PlanStatus::Ready);
    EXPECT_EQ(plan.addresses, Ips({"192.168.1.253", "192.168.1.251", "192.168.1.250"}));
    EXPECT_EQ(plan.answered, 1u);
    EXPECT_EQ(plan.free, 3u);

    // With four cameras the same three free addresses are not enough: no address is given out,
    // although the free count still reports 3.
    const AssignmentPlan tooFew =
        PlanAssignment(candidates, Outcomes({Answered, Free, Unavailable, Free, Free}), 4);
    EXPECT_EQ(tooFew.status, PlanStatus::NotEnough);
    EXPECT_TRUE(tooFew.addresses.empty());
    EXPECT_EQ(tooFew.free, 3u);
    EXPECT_EQ(PlanRefusalKey(tooFew.status), MessageKey("AutoAssignNotEnough"));

    SweepResult noIcmp =
        Outcomes({Unavailable, Unavailable, Unavailable, Unavailable, Unavailable});
    noIcmp.icmpUnavailable = true;
    // The ICMP flag decides the status even though only one camera is asked for.
    EXPECT_EQ(PlanAssignment(candidates, noIcmp, 1).status, PlanStatus::IcmpUnavailable);
    EXPECT_EQ(PlanRefusalKey(PlanStatus::IcmpUnavailable), MessageKey("IcmpInitFail"));
    SweepResult cancelled = Outcomes({Free, Free, Unavailable, Unavailable, Unavailable});
    cancelled.cancelled = true;
    // A cancelled sweep plans nothing, though its two Free outcomes would have covered the one
    // camera.
    const AssignmentPlan stopped = PlanAssignment(candidates, cancelled, 1);
    EXPECT_EQ(stopped.status, PlanStatus::Cancelled);
    EXPECT_TRUE(stopped.addresses.empty());
    // Cancelled and Ready carry no message key, unlike the two refusals above.
    EXPECT_FALSE(PlanRefusalKey(PlanStatus::Cancelled));
    EXPECT_FALSE(PlanRefusalKey(PlanStatus::Ready));
}

TEST(AutoAssignNetwork, GatewayOnlyInsideTheSubnetAndEmptyDnsIsZero) {
    LocalNetwork local;
    local.addresses = Ips({"192.168.1.20", "10.0.0.5"});
    local.netmasks = Ips({"255.255.255.0", "255.0.0.0"});
    local.adapterNames = {"eth0", "eth1"};
    local.defaultGateway = "192.168.1.1";
    local.dns1 = "192.168.1.53";
    // One subnet per adapter, built from the parallel address, netmask and name vectors and
    // written as network/prefix.
    const auto subnets = LocalSubnets(local);
    ASSERT_EQ(subnets.size(), 2u);
    EXPECT_EQ(SubnetText(subnets[0]), "192.168.1.0/24");
    EXPECT_EQ(subnets[1].adapter, "eth1");

    const AssignedNetwork home = AssignedNetworkFor(subnets[0], local);
    EXPECT_EQ(home.netmask, Ip("255.255.255.0"));
    EXPECT_EQ(home.gateway, Ip("192.168.1.1"));
    EXPECT_EQ(home.dns1, Ip("192.168.1.53"));
    EXPECT_EQ(home.dns2, 0u);  // not 255.255.255.255
    EXPECT_EQ(AssignedNetworkFor(subnets[1], local).gateway, 0u);

    // A subnet text matches when its address lies in a local subnet with the same prefix length,
    // so the host address .20 still finds subnet 0.
    EXPECT_EQ(FindSubnet(subnets, "192.168.1.0/24"), 0u);
    EXPECT_EQ(FindSubnet(subnets, "192.168.1.20/24"), 0u);
    EXPECT_EQ(FindSubnet(subnets, "10.9.9.9/8"), 1u);
    // Refused are a prefix length that differs (/16 against /8), a network with no local subnet, a
    // missing prefix, a non-numeric prefix, a trailing blank and a three-part address.
    for (const char* wrong : {"10.0.0.0/16", "192.168.2.0/24", "192.168.1.0", "192.168.1.0/x",
                              "192.168.1.0/24 ", "1.2.3/24"}) {
        EXPECT_FALSE(FindSubnet(subnets, wrong)) << wrong;
    }
}

// A row whose values a payload may keep or override: key byte 7 holds the kind letter, and the row
// has a DHCP address type, port 8080 and two IPv6 texts.
KdspPacket CameraRow(char kind, uint8_t flags) {
    KdspPacket row{};
    row.hdr.kind = kind;
    row.hdr.flags = flags;
    row.info.deviceKey[7] = static_cast<uint8_t>(kind);
    SetFieldText(row.info.serverName, "old");
    row.info.ipAddress = Ip("10.1.1.9");
    row.info.httpPort = 8080;
    row.info.ipType = 1;
    SetFieldText(row.info.model, "MODEL");
    SetFieldText(row.info.ipv6Address, "fd00::9/64");
    SetFieldText(row.info.ipv6Text4, "fd00::99");
    return row;
}

// memcpy reads from any offset without an alignment requirement; the value is the bytes as stored,
// so addresses compare with network-order Ip() values and ports with plain numbers.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Netmask, gateway, first DNS and an empty second DNS, in the order that payload offsets 92 to 104
// check them.
const AssignedNetwork kNetwork{Ip("255.255.255.0"), Ip("192.168.1.1"), Ip("192.168.1.53"), 0};

TEST(AutoAssignPayload, GenerationIImageBytes) {
    AssignedCamera camera{CameraRow('I', 0), 0, "", "pw", "lobby"};
    const auto payload = AssignmentPayload(camera, Ip("192.168.1.250"), kNetwork);
    ASSERT_EQ(payload.size(), 128u + 68u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 24)), "lobby");
    EXPECT_EQ(U32At(payload, 88), Ip("192.168.1.250"));
    EXPECT_EQ(U32At(payload, 92), Ip("255.255.255.0"));
    EXPECT_EQ(U32At(payload, 96), Ip("192.168.1.1"));
    EXPECT_EQ(U32At(payload, 100), Ip("192.168.1.53"));
    EXPECT_EQ(U32At(payload, 104), 0u);
    EXPECT_EQ(U16At(payload, 108), 80);  // httpPort
    EXPECT_EQ(U16At(payload, 110), 0);   // ipType static
    EXPECT_EQ(U32At(payload, 128), 1u);  // saveConfig
    EXPECT_TRUE(
        std::all_of(payload.begin() + 132, payload.end(), [](uint8_t b) { return b == 0; }));

    // With no new name the camera's current name, old, is sent.
    camera.serverName.reset();
    const auto keepsName = AssignmentPayload(camera, Ip("192.168.1.250"), kNetwork);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keepsName.data() + 24)), "old");
}

TEST(AutoAssignPayload, GenerationsJAndKAreSavedAndKLosesItsIpv6Texts) {
    const struct {
        char kind;
        uint8_t flags;
        size_t imageSize;
    } cases[] = {{'J', 0, 452}, {'K', 0, 816}, {'J', 1, 816}};  // J with flags is a K camera
    for (const auto& c : cases) {
        // J and K do not use the new name: every image keeps old and the port stays 8080, while
        // the address type is still set to static.
        const AssignedCamera camera{CameraRow(c.kind, c.flags), 0, "", "pw", "ignored"};
        const auto payload = AssignmentPayload(camera, Ip("192.168.1.249"), kNetwork);
        ASSERT_EQ(payload.size(), c.imageSize + 68u) << c.kind << int(c.flags);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 24)), "old");
        EXPECT_EQ(U32At(payload, 88), Ip("192.168.1.249"));
        EXPECT_EQ(U16At(payload, 108), 8080);  // the port stays
        EXPECT_EQ(U16At(payload, 110), 0);
        EXPECT_EQ(U32At(payload, c.imageSize), 1u) << "saveConfig";
        // In the 816-byte image the model sits at offset 452, and bytes 492 to 683, where the IPv6
        // texts lay, are cleared.
        if (c.imageSize == 816) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 452)), "MODEL");
            EXPECT_TRUE(std::all_of(payload.begin() + 492, payload.begin() + 684,
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

// Answers for the listed addresses; everything else is free.
class FakeSweep final : public IAddressSweep {
  public:
    bool Ready() override { return ready; }
    SweepResult Sweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                      const SweepProgress& progress) override {
        ++sweeps;
        SweepResult result;
        for (const uint32_t address : addresses) {
            const bool used =
                std::find(occupied.begin(), occupied.end(), address) != occupied.end();
            result.outcomes.push_back(used ? SweepOutcome::Answered : SweepOutcome::Free);
        }
        if (progress) {
            progress(addresses.size(), addresses.size());
        }
        result.cancelled = cancel.Cancelled();
        return result;
    }
    bool ready = true;
    int sweeps = 0;
    std::vector<uint32_t> occupied;
};

// Every CGI change reports kChanged; calls counts how many the sequence made.
class CountingCgi final : public INetworkCgi {
  public:
    CgiRun Run(const NetworkChange&) override {
        ++calls;
        return {CgiResult::kChanged};
    }
    int calls = 0;
};

class AutoAssignSequenceTest : public ::testing::Test {
  protected:
    // Cameras differ by key byte 6 and carry their list index; webMode 4 later decides whether a
    // single camera is changed by CGI.
    static std::vector<AssignedCamera> Cameras(size_t cameras, uint32_t webMode) {
        std::vector<AssignedCamera> assigned;
        for (size_t i = 0; i < cameras; ++i) {
            KdspPacket row = CameraRow('K', 0);
            row.info.deviceKey[6] = static_cast<uint8_t>(i);
            row.info.webMode = webMode;
            assigned.push_back({row, i, "admin", "pw", std::nullopt});
        }
        return assigned;
    }
    AutoAssignSequence Sequence() {
        return AutoAssignSequence({client, sockets, rows, search}, clock);
    }

    // With netmask .252 the station's .20 is the network address, so the candidates are .22 and
    // then .21.
    const LocalSubnet subnet{Ip("192.168.1.20"), Ip("255.255.255.252"), "eth0"};  // .21, .22 free
    test::FakeClock clock;
    CKdspClient client;  // not started: a set request fails to go out
    InterfaceSockets sockets;
    DeviceList rows;
    test::NoTransport transport;
    test::SilentObserver observer;
    DeviceSearch search{transport, rows, observer, clock};
    FakeSweep sweep;
    CountingCgi cgi;
};

TEST_F(AutoAssignSequenceTest, TooFewFreeAddressesSendNothingAndFoundOnesDoNotSurvive) {
    auto sequence = Sequence();
    EXPECT_EQ(sequence.FindAddresses(Cameras(2, 0), subnet, sweep).status, PlanStatus::Ready);
    EXPECT_EQ(sequence.Plan().addresses, Ips({"192.168.1.22", "192.168.1.21"}));

    // A second search on the same sequence replaces the plan: .22 now answers, only .21 is free
    // for two cameras, and the earlier plan is dropped rather than kept.
    sweep.occupied = Ips({"192.168.1.22"});
    const AssignmentPlan second = sequence.FindAddresses(Cameras(2, 0), subnet, sweep);
    EXPECT_EQ(second.status, PlanStatus::NotEnough);
    EXPECT_TRUE(sequence.Plan().addresses.empty());
    // Send without a plan reports each camera Cancelled with address 0, registers nothing with the
    // search and leaves no confirmation to start.
    const auto reports = sequence.Send(kNetwork, cgi);
    ASSERT_EQ(reports.size(), 2u);
    for (const AssignReport& report : reports) {
        EXPECT_EQ(report.outcome, ChangeOutcome::Cancelled);
        EXPECT_EQ(report.address, 0u);
    }
    EXPECT_EQ(search.Pending().Count(), 0u);
    EXPECT_FALSE(sequence.StartConfirmation());
}

TEST_F(AutoAssignSequenceTest, NoIcmpSweepsNothingAndACancelSendsNothing) {
    auto unavailable = Sequence();
    // Without ICMP the plan is refused before any sweep runs.
    sweep.ready = false;
    EXPECT_EQ(unavailable.FindAddresses(Cameras(1, 0), subnet, sweep).status,
              PlanStatus::IcmpUnavailable);
    EXPECT_EQ(sweep.sweeps, 0);

    sweep.ready = true;
    auto cancelled = Sequence();
    // Cancelling before the search makes both the plan and the later Send end Cancelled, and the
    // CGI is never called.
    cancelled.Cancel();
    EXPECT_EQ(cancelled.FindAddresses(Cameras(1, 4), subnet, sweep).status, PlanStatus::Cancelled);
    EXPECT_EQ(cancelled.Send(kNetwork, cgi)[0].outcome, ChangeOutcome::Cancelled);
    EXPECT_EQ(cgi.calls, 0);
}

TEST_F(AutoAssignSequenceTest, OneCameraInWebMode4ByCgiSeveralByKdsp) {
    // One camera in web mode 4 is changed by CGI and receives the highest candidate, .22; it is
    // also queued so that the refresh search can confirm it.
    auto one = Sequence();
    ASSERT_EQ(one.FindAddresses(Cameras(1, 4), subnet, sweep).status, PlanStatus::Ready);
    const auto single = one.Send(kNetwork, cgi);
    EXPECT_EQ(single[0].outcome, ChangeOutcome::ChangedByCgi);
    EXPECT_EQ(single[0].address, Ip("192.168.1.22"));
    EXPECT_EQ(cgi.calls, 1);
    EXPECT_EQ(search.Pending().Count(), 1u);  // confirmed by the refresh search too

    // The sweep needs no camera: it may run while the search finds them.
    auto two = Sequence();
    // SweepSubnet followed by PlanFor does in two steps what FindAddresses does in one.
    two.SweepSubnet(subnet, sweep);
    ASSERT_EQ(two.PlanFor(Cameras(2, 4)).status, PlanStatus::Ready);
    const auto several = two.Send(kNetwork, cgi);
    // With two cameras the CGI count stays at 1 even though both are in web mode 4, so each went
    // by KDSP; the unstarted client fails both sends, and nothing is queued.
    EXPECT_EQ(cgi.calls, 1);
    // KDSP was tried: the client here has no socket to send on.
    EXPECT_EQ(several[0].outcome, ChangeOutcome::SendFailed);
    EXPECT_EQ(several[1].outcome, ChangeOutcome::SendFailed);
    EXPECT_EQ(search.Pending().Count(), 0u);
}

}  // namespace
}  // namespace vistrel
