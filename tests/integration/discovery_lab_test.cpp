// The client and the simulated cameras in two namespaces joined by a veth
// pair, the cameras on another subnet than the workstation.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "camera_fleet.h"
#include "discovery/device_row_format.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/kdsp_requests.h"
#include "discovery/kdsp_session.h"
#include "kdsp_responder.h"
#include "lab_network.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000001", "generation": "I", "model": "", "legacyModel": "OLD-I",
   "name": "gate", "ip": "10.20.0.11", "version": "V3.99", "password": "admin"},
  {"mac": "0A1B2C000002", "generation": "J", "model": "CAM-J", "name": "hall",
   "ip": "10.20.0.12", "ipType": "dhcp", "version": "V4.10.2", "wireless": true,
   "password": "jpass"},
  {"mac": "0A1B2C000003", "generation": "K", "model": "CAM-K", "name": "yard",
   "ip": "10.20.0.13", "httpPort": 8080, "webMode": 4, "version": "V5.01.0",
   "password": "kpass"},
  {"mac": "0A1B2C000004", "generation": "K", "kindJWithFlags": true, "model": "CAM-KJ",
   "name": "dock", "ip": "10.20.0.14", "password": "kpass"}
]})";

// Ignores progress and keeps only the outcome of the last finished search; after a second
// FullSearch it holds that search's counts.
class Observer final : public ISearchObserver {
  public:
    void OnSearchProgress(int) override {}
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome& o) override { outcome = o; }
    SearchOutcome outcome;
};

class DiscoveryLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("cams");
        station = lab.AddHost("station");
        lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");

        std::string error;
        auto fleet = camsim::ParseFleetJson(kFleet, error);
        ASSERT_TRUE(fleet) << error;
        // Every search also draws duplicate, malformed and foreign replies, which the row count
        // check expects to add no rows.
        fleet->faults.duplicate = true;
        fleet->faults.malformed = true;
        fleet->faults.foreign = true;
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });

        // A 1000 ms full pass with no closing pause keeps each FullSearch short.
        SearchTimings quick;
        quick.fullPassTime = 1000ms;
        quick.finishPause = 0ms;
        // observer is declared before session, so it is destroyed after the session that reports
        // to it; TearDown also resets session before stopping the responder.
        session = std::make_unique<KdspSession>(observer, RealClock(), quick);
        // Adapters are listed and sockets opened inside the workstation namespace, where one
        // socket is expected.
        lab.RunIn(station, [&] {
            ASSERT_EQ(session->Start(ListNetworkAdapters()), SessionStart::kStarted);
        });
        ASSERT_EQ(session->Sockets().size(), 1u);
    }
    void TearDown() override {
        session.reset();
        if (responder) {
            responder->Stop();
        }
    }

    // Wait blocks until the search ends, so rows and the observer's outcome are final when this
    // returns.
    void FullSearch() {
        ASSERT_TRUE(session->Search().StartFullSearch());
        session->Search().Wait();
    }
    // Scans a snapshot for a MAC text and returns a copy of that row, or nullopt when it is not
    // listed.
    std::optional<DeviceRow> RowOf(const char* mac) const {
        for (const DeviceRow& row : session->Rows().Snapshot()) {
            if (MacText(row.packet.info) == mac) {
                return row;
            }
        }
        return std::nullopt;
    }
    // Sends a set request for a listed camera and returns the set reply.
    std::optional<KdspPacket> SetName(const char* mac, const char* name, const char* password) {
        const auto row = RowOf(mac);
        if (!row) {
            return std::nullopt;
        }
        // Only the first set reply counts; the handler is gone before answer is.
        std::promise<KdspPacket> answer;
        // set_value on a promise already satisfied throws std::future_error, so a second set reply
        // must not reach it.
        std::atomic<bool> answered{false};
        session->Client().SetRoutedHandler([&](const KdspPacket& p, size_t) {
            if (!answered.exchange(true)) {
                answer.set_value(p);
            }
        });
        // Copies the listed info and replaces only the name, so every other field goes back as the
        // camera reported it.
        ServerInfo image = row->packet.info;
        SetFieldText(image.serverName, name);
        // The reply header's generation selects the payload layout and the request's signing.
        const char generation = Generation(row->packet.hdr);
        const auto payload = BuildSetPayload(generation, image, 1);
        auto future = answer.get_future();
        // A negative return from SendSetRequest means the send failed.
        const bool sent = session->Client().SendSetRequest(session->Sockets().socket(0), generation,
                                                           DeviceSearch::RequestIdNow(), 0,
                                                           password, payload) >= 0;
        // No reply within 3 s, or a failed send, gives nullopt.
        const bool ready = sent && future.wait_for(3s) == std::future_status::ready;
        session->Client().SetRoutedHandler(nullptr);
        if (!ready) {
            return std::nullopt;
        }
        return future.get();
    }

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
    Observer observer;
    std::unique_ptr<KdspSession> session;
};

TEST_F(DiscoveryLab, FullSearchListsEveryGenerationOnceWithItsFields) {
    FullSearch();
    // Four rows, one for each MAC.
    ASSERT_EQ(session->Rows().Size(),
              4u);  // duplicates, garbage and foreign replies leave no trace
    const auto i = RowOf("0A1B2C000001");
    const auto j = RowOf("0A1B2C000002");
    const auto k = RowOf("0A1B2C000003");
    const auto kj = RowOf("0A1B2C000004");
    ASSERT_TRUE(i && j && k && kj);
    EXPECT_EQ(GenerationText(i->packet), "I");
    EXPECT_EQ(FieldText(i->packet.info.model), "OLD-I");
    EXPECT_EQ(VersionText(i->packet), "Version under 4.09");
    EXPECT_EQ(ShownIpText(i->packet.info), "10.20.0.11");
    EXPECT_EQ(GenerationText(j->packet), "J");
    EXPECT_EQ(IpTypeText(j->packet.info), "DHCP");
    EXPECT_TRUE(ShowsWirelessMark(j->packet));
    EXPECT_EQ(VersionText(j->packet), "V4.10.2");
    EXPECT_EQ(GenerationText(k->packet), "K");
    EXPECT_EQ(k->packet.info.httpPort, 8080);
    EXPECT_EQ(k->packet.info.webMode, 4u);
    EXPECT_EQ(FieldText(k->packet.info.serverName), "yard");
    EXPECT_EQ(GenerationText(kj->packet), "K");
    // A positive index records which adapter the reply came in on.
    EXPECT_GT(k->interfaceIndex, 0);
    EXPECT_EQ(observer.outcome.counts.found, 4);
}

TEST_F(DiscoveryLab, SetRequestsAreSignedForEachGeneration) {
    FullSearch();
    const struct {
        const char* mac;
        const char* password;
    } cameras[] = {{"0A1B2C000001", "admin"},
                   {"0A1B2C000002", "jpass"},
                   {"0A1B2C000003", "kpass"},
                   {"0A1B2C000004", "kpass"}};
    for (const auto& c : cameras) {
        const auto accepted = SetName(c.mac, "renamed", c.password);
        ASSERT_TRUE(accepted) << c.mac;
        EXPECT_EQ(FieldText(accepted->info.serverName), "renamed") << c.mac;
        // A refused set reply carries kAuthRefusedAddress as its IP.
        EXPECT_NE(accepted->info.ipAddress, kAuthRefusedAddress) << c.mac;
        // An accepted reply yields no row index here; a refused one yields the row to mark, as the
        // next test checks.
        EXPECT_FALSE(session->Rows().ApplySetReply(*accepted).has_value());
    }
    for (const auto& camera : responder->Cameras()) {
        EXPECT_EQ(FieldText(camera.saved.serverName), "renamed");
    }
}

TEST_F(DiscoveryLab, AWrongPasswordMarksTheRowAuthFailed) {
    FullSearch();
    const auto refused = SetName("0A1B2C000003", "intruder", "wrong");
    ASSERT_TRUE(refused);
    // The refusal comes back as a set reply carrying kAuthRefusedAddress instead of an error.
    EXPECT_EQ(refused->info.ipAddress, kAuthRefusedAddress);
    const auto row = session->Rows().ApplySetReply(*refused);
    ASSERT_TRUE(row);
    // The row is marked AuthFailed yet keeps showing the camera's address 10.20.0.13.
    EXPECT_EQ(GetRowStatus(session->Rows().Row(*row)->packet.info), RowStatus::AuthFailed);
    EXPECT_EQ(ShownIpText(session->Rows().Row(*row)->packet.info), "10.20.0.13");
    // Index 2 is yard; its name was not changed.
    EXPECT_EQ(FieldText(responder->Cameras()[2].info.serverName), "yard");
}

TEST_F(DiscoveryLab, ASilentListedCameraTimesOut) {
    FullSearch();
    ASSERT_EQ(session->Rows().Size(), 4u);
    // Index 1 is hall, 0A1B2C000002; the second search still lists it but gets no answer, so it
    // alone times out.
    responder->SetSilent(1, true);
    FullSearch();
    EXPECT_EQ(GetRowStatus(RowOf("0A1B2C000002")->packet.info), RowStatus::TimedOut);
    EXPECT_EQ(GetRowStatus(RowOf("0A1B2C000003")->packet.info), RowStatus::Found);
    EXPECT_EQ(observer.outcome.counts.timedOut, 1);
}

TEST_F(DiscoveryLab, CancelEndsTheSearchWithinASecond) {
    responder->SetSilent(0, true);
    ASSERT_TRUE(session->Search().StartFullSearch());
    // 300 ms falls within the 1000 ms pass, so Cancel arrives mid-pass.
    std::this_thread::sleep_for(300ms);
    const auto cancelled = SteadyTime::now();
    session->Search().Cancel();
    session->Search().Wait();
    // Wait must return within a second of Cancel, and the outcome must say cancelled.
    EXPECT_LT(SteadyTime::now() - cancelled, 1s);
    EXPECT_TRUE(observer.outcome.cancelled);
}

}  // namespace
}  // namespace vistrel
