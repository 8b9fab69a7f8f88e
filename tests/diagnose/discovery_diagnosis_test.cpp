// The diagnosis's search over a fake network: which adapter heard which
// camera, and the progress it reports. No socket is opened.

#include "diagnose/discovery_diagnosis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "problems_found.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

// Cameras answer a search sent through an adapter they are connected to,
// unless the request lists their key. As in the KDSP client, the transport
// keeps only each camera's latest reply, and every reply goes to the watcher
// as it arrives. Replies arrive while the request goes out, so a camera that
// two adapters reach has answered on both before the search collects.
class FakeNetwork final : public IDiagnosisLink, public ISearchTransport {
  public:
    struct Camera {
        uint8_t id;
        const char* ip;
        std::set<int> adapters;  // interface indexes
    };

    FakeNetwork(std::vector<int> sockets, std::vector<Camera> cameras)
        : sockets_(std::move(sockets)), cameras_(std::move(cameras)) {}

    ISearchTransport& Transport() override { return *this; }
    bool HasSocket(int adapterIndex) const override {
        return std::find(sockets_.begin(), sockets_.end(), adapterIndex) != sockets_.end();
    }
    void WatchReplies(CKdspClient::SearchReplyWatcher watcher) override {
        std::lock_guard lock(mutex_);
        watcher_ = std::move(watcher);
    }
    bool Watched() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(watcher_);
    }

    size_t InterfaceCount() const override { return sockets_.size(); }
    bool SendSearch(size_t interface, uint32_t requestId, std::span<const uint8_t> keys) override {
        const int index = sockets_[interface];
        for (const Camera& camera : cameras_) {
            if (camera.adapters.contains(index) && !Listed(camera, keys)) {
                Answer(camera, requestId, index);
            }
        }
        return true;
    }
    bool WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                   const std::atomic<bool>& cancel, time_point deadline) override {
        while (!cancel && std::chrono::steady_clock::now() < deadline) {
            if (FetchReply(requestId, out, interfaceIndex)) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool FetchReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex) override {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : table_) {
            if (entry.isNew && entry.packet.hdr.requestId == requestId) {
                entry.isNew = false;
                out = entry.packet;
                interfaceIndex = entry.interfaceIndex;
                return true;
            }
        }
        return false;
    }
    void ResetReplyEvent() override {}

  private:
    struct Entry {
        bool isNew = false;
        int interfaceIndex = 0;
        KdspPacket packet{};
    };

    static bool Listed(const Camera& camera, std::span<const uint8_t> keys) {
        for (size_t at = 0; at + kDeviceKeySize <= keys.size(); at += kDeviceKeySize) {
            if (keys[at + kDeviceKeySize - 1] == camera.id) {
                return true;
            }
        }
        return false;
    }

    void Answer(const Camera& camera, uint32_t requestId, int index) {
        KdspPacket reply{};
        reply.hdr.op = kOpSearchReply;
        reply.hdr.requestId = requestId;
        reply.info.deviceKey[kDeviceKeySize - 1] = camera.id;
        reply.info.replyMark = kListedReplyMark;
        reply.info.ipAddress = *ParseIpv4(camera.ip);
        std::lock_guard lock(mutex_);
        if (watcher_) {
            watcher_(reply, index);
        }
        table_[camera.id] = Entry{true, index, reply};
    }

    const std::vector<int> sockets_;
    const std::vector<Camera> cameras_;
    std::mutex mutex_;
    CKdspClient::SearchReplyWatcher watcher_;
    std::map<uint8_t, Entry> table_;
};

AdapterReport UsedAdapter(const char* name, int index, const char* address) {
    AdapterReport adapter;
    adapter.name = name;
    adapter.index = index;
    adapter.kind = LinkKind::Ethernet;
    adapter.up = true;
    adapter.use = AdapterUse::kUsed;
    adapter.addresses.push_back(
        {*ParseIpv4(address), *ParseIpv4("255.255.255.0"), *ParseIpv4(address) | ~0u});
    return adapter;
}

// s1 and s2 reach one segment whose two cameras are in s1's subnet; a third
// camera of another subnet is reached by s2 alone; s3 reaches no camera.
DiscoveryReport ThreeAdapters() {
    DiscoveryReport report;
    report.adapters = {UsedAdapter("s1", 11, "192.168.77.2"), UsedAdapter("s2", 12, "192.168.78.2"),
                       UsedAdapter("s3", 13, "192.168.79.2")};
    report.echo = EchoAccess::kPingSocket;
    return report;
}

FakeNetwork ThreeAdapterNetwork() {
    return FakeNetwork(
        {11, 12, 13},
        {{1, "192.168.77.11", {11, 12}}, {2, "192.168.77.12", {11, 12}}, {3, "10.30.0.13", {12}}});
}

SearchTimings Quick(int passes) {
    SearchTimings timings;
    timings.fullPasses = passes;
    timings.fullPassTime = 30ms;
    return timings;
}

using test::Found;
using test::ProblemsOf;

TEST(DiscoveryDiagnosisSearch, EachAdapterCountsEveryCameraThatAnsweredOnIt) {
    FakeNetwork network = ThreeAdapterNetwork();
    DiscoveryReport report = ThreeAdapters();
    DiscoveryDiagnosis(Quick(2)).Search(network, report);

    ASSERT_EQ(report.search, SearchState::kRan);
    EXPECT_EQ(report.cameras, 3);
    const AdapterReport& s1 = report.adapters[0];
    const AdapterReport& s2 = report.adapters[1];
    EXPECT_EQ(s1.answered, 2);
    EXPECT_EQ(s1.outsideSubnets, 0);
    ASSERT_EQ(s1.alsoAnsweredOn.size(), 1u);
    EXPECT_EQ(s1.alsoAnsweredOn[0].adapter, "s2");
    EXPECT_EQ(s1.alsoAnsweredOn[0].cameras, 2);
    EXPECT_EQ(s2.answered, 3);
    EXPECT_EQ(s2.outsideSubnets, 3);
    EXPECT_EQ(s2.outsideButReached, 2);
    ASSERT_EQ(s2.alsoAnsweredOn.size(), 1u);
    EXPECT_EQ(s2.alsoAnsweredOn[0].adapter, "s1");
    EXPECT_EQ(report.adapters[2].answered, 0);
    EXPECT_TRUE(report.adapters[2].alsoAnsweredOn.empty());
    // Silence only where nothing answered; on s2 only the camera that s1
    // does not reach is out of reach.
    EXPECT_EQ(ProblemsOf(report), (Found{{Problem::kCamerasOutsideSubnets, "s2"},
                                         {Problem::kNoCameraOnAdapter, "s3"}}));
    const std::string hint = DiagnosisHints(report)[0].text;
    EXPECT_EQ(
        hint.rfind("1 camera answered on s2 from outside its subnets (192.168.78.2/24): it "
                   "is listed, but its web pages and settings cannot be reached until it gets",
                   0),
        0u)
        << hint;
    EXPECT_TRUE(hint.ends_with("a route leads to it.")) << hint;
    EXPECT_FALSE(network.Watched());

    // A route through s2 leads to the third camera's network.
    DiscoveryReport routed = ThreeAdapters();
    routed.adapters[1].routes = {{*ParseIpv4("10.30.0.0"), *ParseIpv4("255.255.255.0"), 0}};
    DiscoveryDiagnosis(Quick(1)).Search(network, routed);
    EXPECT_EQ(routed.adapters[1].outsideSubnets, 3);
    EXPECT_EQ(routed.adapters[1].outsideButReached, 3);
    EXPECT_EQ(ProblemsOf(routed), (Found{{Problem::kNoCameraOnAdapter, "s3"}}));
}

TEST(DiscoveryDiagnosisSearch, ReportsPassesAndCamerasAsTheSearchGoes) {
    FakeNetwork network = ThreeAdapterNetwork();
    DiscoveryReport report = ThreeAdapters();
    std::vector<DiagnosisProgress> seen;
    DiscoveryDiagnosis(Quick(4), [&](const DiagnosisProgress& p) {
        seen.push_back(p);
    }).Search(network, report);

    // The second pass hears nothing new, so the search ends there.
    EXPECT_EQ(report.passes, 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().pass, 1);
    EXPECT_EQ(seen.front().cameras, 0);
    const DiagnosisProgress& last = seen.back();
    EXPECT_EQ(last.pass, 2);
    EXPECT_EQ(last.passes, 4);
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(last.cameras, 3);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].pass, seen[i - 1].pass);
        EXPECT_GE(seen[i].cameras, seen[i - 1].cameras);
    }
}

TEST(DiscoveryDiagnosisSearch, ACancelledSearchBlamesNoAdapterForSilence) {
    FakeNetwork network = ThreeAdapterNetwork();
    DiscoveryReport report = ThreeAdapters();
    SearchTimings slow = Quick(5);
    slow.fullPassTime = 10s;
    DiscoveryDiagnosis* running = nullptr;
    DiscoveryDiagnosis diagnosis(slow, [&](const DiagnosisProgress& p) {
        if (p.cameras == 3) {
            running->Cancel();
        }
    });
    running = &diagnosis;
    diagnosis.Search(network, report);

    EXPECT_EQ(report.search, SearchState::kCancelled);
    // Ended in its first pass, which would otherwise last ten seconds.
    EXPECT_EQ(report.passes, 1);
    EXPECT_EQ(ProblemsOf(report), Found{});
    EXPECT_FALSE(network.Watched());
}

}  // namespace
}  // namespace vistrel
