// The client over real sockets on loopback, inside the lab namespace.

#include "discovery/kdsp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/udp_endpoint.h"
#include "lab_network.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs only inside the lab namespace. Each test starts a client with a fixed client id and a
// one-second wait, and opens a plain UDP socket that plays the cameras.
class KdspClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        client.clientId = {1, 2, 3, 4, 5, 6, 0, 0};
        client.waitSeconds = 1;
        ASSERT_EQ(client.Start(), kStartOk);
        peer.reset(socket(AF_INET, SOCK_DGRAM, 0));
    }

    // A reply from "a camera" to the client's port on loopback.
    std::vector<uint8_t> Reply(uint8_t camera, uint32_t requestId, uint16_t op = kOpSearchReply,
                               uint8_t route = 0) const {
        // Addresses the reply with the client's id and current session so the client accepts it.
        // The length is fixed at 844 whatever the kind.
        KdspPacket p{};
        p.hdr.magic[0] = 'S';
        p.hdr.magic[1] = 'F';
        p.hdr.kind = 'J';
        p.hdr.length = 844;
        std::memcpy(p.hdr.clientId, client.clientId.data(), 8);
        p.hdr.requestId = requestId;
        p.hdr.op = op;
        p.hdr.route = route;
        p.hdr.sessionId = client.SessionId();
        p.info.deviceKey[7] = camera;
        return PacketBytes(p);
    }
    // The ASSERT inside this void helper fails the test if the datagram is not sent whole.
    void Send(std::span<const uint8_t> datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(client.clientPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(peer.get(), datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    int WaitFor(uint32_t requestId, KdspPacket& out) {
        return client.WaitReply(requestId, out, cancel, Clock::now() + 2s);
    }

    CKdspClient client;
    UniqueFd peer;
    std::atomic<bool> cancel{false};
};

// The fixture's client holds the reply port, so a second client gets the busy code. Stop is called
// on a client that never started and twice on the running one; once the port is released the
// second client starts.
TEST_F(KdspClientTest, StartFailsWithThreeWhileTheReplyPortIsHeld) {
    CKdspClient second;
    EXPECT_EQ(second.Start(), kStartReceivePortBusy);
    EXPECT_FALSE(second.Started());
    second.Stop();
    client.Stop();
    client.Stop();
    EXPECT_EQ(second.Start(), kStartOk);
}

TEST_F(KdspClientTest, TwoRepliesOfOneCameraLeaveOneEntryHoldingTheLaterWhileAWatcherSeesBoth) {
    std::mutex watched;
    std::vector<std::pair<char, int>> seen;  // server name's first letter, interface
    client.SetSearchReplyWatcher([&](const KdspPacket& reply, int interfaceIndex) {
        std::lock_guard lock(watched);
        seen.emplace_back(reply.info.serverName[0], interfaceIndex);
    });
    auto first = Reply(7, 100);
    // Offset 28 + 24 is the first byte of the server name, behind the 28-byte header.
    first[28 + 24] = 'F';
    auto later = Reply(7, 100);
    later[28 + 24] = 'L';  // server name
    Send(first);
    Send(later);
    KdspPacket got{};
    // The pause lets both datagrams arrive before the wait, so the wait must return the later
    // reply of camera 7.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(WaitFor(100, got), 1);
    EXPECT_EQ(got.info.serverName[0], 'L');
    // The entry was taken by the wait, so nothing is left to fetch.
    EXPECT_EQ(client.FetchReply(100, got), 0);
    EXPECT_EQ(client.StoredCount(), 2);
    // With the watcher cleared, camera 8's reply is received but not recorded, so the final list
    // holds only F and L.
    client.SetSearchReplyWatcher({});
    Send(Reply(8, 100));
    ASSERT_EQ(WaitFor(100, got), 1);
    std::lock_guard lock(watched);
    EXPECT_EQ(seen, (std::vector<std::pair<char, int>>{{'F', 1}, {'L', 1}}));
}

TEST_F(KdspClientTest, RepliesToAnEarlierRequestAreNeverFetched) {
    Send(Reply(1, 99));
    Send(Reply(2, 100));
    // Both stored first: a wait woken by the old reply alone reports no match.
    for (int i = 0; i < 400 && client.StoredCount() < 2; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    KdspPacket got{};
    ASSERT_EQ(WaitFor(100, got), 1);
    EXPECT_EQ(got.info.deviceKey[7], 2);
    // The old reply lost its new mark as the walk passed it.
    EXPECT_EQ(client.FetchReply(99, got), 0);
}

TEST_F(KdspClientTest, ReceiveThreadSurvivesEmptyShortAndOversizeDatagrams) {
    Send({});
    Send(std::vector<uint8_t>(10, 'S'));
    // The oversize datagram carries camera 3, but the wait returns camera 4: the oversize one is
    // not delivered.
    auto oversize = Reply(3, 100);
    oversize.resize(2000, 0x55);
    Send(oversize);
    Send(Reply(4, 100));
    KdspPacket got{};
    ASSERT_EQ(WaitFor(100, got), 1);
    EXPECT_EQ(got.info.deviceKey[7], 4);
}

TEST_F(KdspClientTest, WaitEndsAtTheDeadlineOrOnCancel) {
    KdspPacket got{};
    auto start = Clock::now();
    // An expired deadline returns 0 and leaves kWaitNoReply as the last error.
    EXPECT_EQ(client.WaitReply(100, got, cancel, start + 300ms), 0);
    EXPECT_EQ(client.LastError(), kWaitNoReply);
    EXPECT_LT(Clock::now() - start, 1s);

    // With cancel already set, the wait returns 0 even though a matching reply was sent.
    cancel = true;
    Send(Reply(5, 100));
    start = Clock::now();
    EXPECT_EQ(client.WaitReply(100, got, cancel), 0);
    EXPECT_LT(Clock::now() - start, 1500ms);
}

TEST_F(KdspClientTest, AScanListThatArrivesBeforeTheWaitIsNotLost) {
    // The scan count taken before sending is what lets a later wait recognise a list that arrived
    // in between.
    const uint64_t before = client.ScanCount();
    auto scan = Reply(6, 0, kOpScanReply);
    scan.resize(548);
    std::memcpy(&scan[36], "AP-one\n", 7);
    Send(scan);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client.WaitScanText(before, Clock::now() + 1s), std::string("AP-one\n"));
    // Asking for a list past the one received waits out the 50 ms and returns no value.
    EXPECT_FALSE(client.WaitScanText(before + 1, Clock::now() + 50ms).has_value());
}

TEST_F(KdspClientTest, RoutedPacketsAreHandedOverAsCopiesAndReceptionGoesOn) {
    std::mutex lock;
    std::vector<std::pair<KdspPacket, size_t>> handed;
    client.SetRoutedHandler([&](const KdspPacket& p, size_t n) {
        std::lock_guard guard(lock);
        handed.emplace_back(p, n);
    });
    // Route 1 marks the set reply for the routed handler; it is handed over with its full 844-byte
    // size.
    auto refused = Reply(8, 100, kOpSetReply, 1);
    Send(refused);
    Send(Reply(3, 100));
    // The search reply behind the set reply is received: nothing waits on a window.
    KdspPacket got{};
    ASSERT_EQ(WaitFor(100, got), 1);
    EXPECT_EQ(got.info.deviceKey[7], 3);
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].first.info.deviceKey[7], 8);
        EXPECT_EQ(handed[0].second, 844u);
    }

    // Without a handler route-1 packets are dropped.
    client.SetRoutedHandler(nullptr);
    Send(refused);
    Send(Reply(4, 100));
    ASSERT_EQ(WaitFor(100, got), 1);
    std::lock_guard guard(lock);
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(KdspClientTest, ReplySlotsRunOut) {
    // Slots are numbered 0–15; the seventeenth request gets -1.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(client.ReserveReplySlot(static_cast<uint8_t>(i)), i);
    }
    EXPECT_EQ(client.ReserveReplySlot(16), -1);
    const uint8_t key[8] = {};
    // A scan still goes out without a slot.
    EXPECT_EQ(client.SendScanRequestJ(-1, std::span<const uint8_t, 8>(key, 8), 1), 0);
}

}  // namespace
}  // namespace vistrel
