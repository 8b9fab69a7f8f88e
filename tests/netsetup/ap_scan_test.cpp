// The access-point list read into rows, and the scan's deadline and sender
// check against a client on loopback.
#include "netsetup/ap_scan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "discovery/kdsp_receive.h"
#include "lab_network.h"
#include "platform/unique_fd.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

// Each line is essid,level,auth,enc. The image is the level less one (level 3 gives 2, level 1
// gives 0); auth maps open, Shared, text starting wpapsk and WPA2PSK to 0 to 3, enc maps None,
// WEP, TKIP and AES to 0 to 3, and anything else, such as Enterprise or GCMP, gives 255.
TEST(ScanList, AGoodListGivesRowsWithImagesTextsAndCodes) {
    const auto rows = ParseScanList(
        "Office,3,WPA2PSK,AES\nCafe,1,open,None\nOld,2,Shared,WEP\nHome,2,wpapsk-x,tkip\r\n"
        "Odd,1,Enterprise,GCMP\n");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].essid, "Office");
    EXPECT_EQ(rows[0].signalImage, 2);
    EXPECT_EQ(rows[0].authText, "WPA2PSK");
    EXPECT_EQ(rows[0].encText, "AES");
    ASSERT_TRUE(rows[0].record);
    EXPECT_EQ(rows[0].record->authCode, 3);
    EXPECT_EQ(rows[0].record->encCode, 3);
    EXPECT_EQ(rows[1].signalImage, 0);
    EXPECT_EQ(rows[1].record->authCode, 0);
    EXPECT_EQ(rows[1].record->encCode, 0);
    EXPECT_EQ(rows[2].record->authCode, 1);
    EXPECT_EQ(rows[2].record->encCode, 1);
    // Prefixes, any case; a carriage return is not part of the last field.
    EXPECT_EQ(rows[3].record->authCode, 2);
    EXPECT_EQ(rows[3].record->encCode, 2);
    // The text keeps the camera's own case; only the code is matched regardless of case.
    EXPECT_EQ(rows[3].encText, "tkip");
    EXPECT_EQ(rows[4].record->authCode, 255);
    EXPECT_EQ(rows[4].record->encCode, 255);
}

TEST(ScanList, IncompleteRowsAndOtherLevels) {
    // Kept are Bare,2 and ,3 and Three,1,WPA2PSK. Dropped are a line with no level, the levels 4,
    // 0 and 12, an empty line and a lone comma, so only levels 1 to 3 make a row.
    const auto rows = ParseScanList(
        "Bare,2\nNoLevel\n,3\nFar,4,open,None\nZero,0\n,\n\n"
        "Three,1,WPA2PSK\nTwelve,12,open,None");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].essid, "Bare");
    // A two-field row is still listed, with image 1 for level 2 and unknown texts, but it has no
    // record to configure from.
    EXPECT_EQ(rows[0].signalImage, 1);
    EXPECT_EQ(rows[0].authText, "unknown");
    EXPECT_EQ(rows[0].encText, "unknown");
    EXPECT_FALSE(rows[0].record);
    // An empty ESSID is kept as long as a level follows it.
    EXPECT_EQ(rows[1].essid, "");
    EXPECT_FALSE(rows[1].record);
    // Three fields carry a record; the missing encryption is unknown.
    ASSERT_TRUE(rows[2].record);
    EXPECT_EQ(rows[2].record->authCode, 3);
    EXPECT_EQ(rows[2].record->encCode, 255);
}

TEST(ScanList, A512ByteListWithoutTerminatorEndsInARowOrNone) {
    // As the client reads it: the list field holds 512 bytes and no terminator.
    std::vector<uint8_t> datagram(kScanRequestSize, 0);
    std::string list;
    // Each line is 18 bytes; the loop overshoots and only the first kScanTextSize bytes are
    // copied, so the field is full and holds no NUL.
    while (list.size() < kScanTextSize) {
        list += "Net,3,WPA2PSK,AES\n";
    }
    std::memcpy(datagram.data() + kKdspHeaderSize + 8, list.data(), kScanTextSize);
    const std::string text = ScanReplyText(datagram);
    ASSERT_EQ(text.size(), kScanTextSize);
    const auto rows = ParseScanList(text);
    // With 512 bytes, 28 whole lines take 504 and the last 8 are Net,3,WP, which still has a name
    // and a level in range, giving 29 rows.
    EXPECT_EQ(rows.size(), kScanTextSize / 18 + 1);  // the cut last line still has its level
    EXPECT_EQ(rows.back().essid, "Net");
}

// The client on loopback; "cameras" answer from a plain socket.
class ApScanTest : public ::testing::Test {
  protected:
    // The camera's key is zero except byte 7, and ScanReply leaves the reply's key zero except
    // that byte, so only a reply carrying 0x21 names this camera.
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        client.clientId = {1, 2, 3, 4, 5, 6, 0, 0};
        ASSERT_EQ(client.Start(), kStartOk);
        peer.reset(socket(AF_INET, SOCK_DGRAM, 0));
        camera.deviceKey[7] = 0x21;
    }
    void TearDown() override { StopAnswering(); }

    // Every reply carries the running client's session and client ID, so replies differ only in
    // their key byte and their list.
    std::vector<uint8_t> ScanReply(uint8_t keyByte, const std::string& list) const {
        _kdsp_pdu_hdr_t hdr{};
        hdr.magic[0] = 'S';
        hdr.magic[1] = 'F';
        hdr.kind = 'K';
        hdr.op = kOpScanReply;
        hdr.sessionId = client.SessionId();
        std::memcpy(hdr.clientId, client.clientId.data(), sizeof hdr.clientId);
        std::vector<uint8_t> reply(kScanRequestSize, 0);
        std::memcpy(reply.data(), &hdr, sizeof hdr);
        reply[kKdspHeaderSize + 7] = keyByte;
        std::memcpy(reply.data() + kKdspHeaderSize + 8, list.data(), list.size());
        return reply;
    }
    // The replies go out again and again until the scan is over, since the
    // scan counts only lists that arrive after it started.
    void KeepAnswering(std::vector<std::vector<uint8_t>> replies) {
        // The replies are moved into the thread, which sends all of them every 10 ms to the
        // client's port on loopback until stop is set.
        answering = std::thread([this, replies = std::move(replies)] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(client.clientPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (!stop) {
                for (const auto& reply : replies) {
                    sendto(peer.get(), reply.data(), reply.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    // The thread must be joined before the fixture is destroyed, because destroying a std::thread
    // that is still joinable ends the program; when no thread was started, only stop is set.
    void StopAnswering() {
        stop = true;
        if (answering.joinable()) {
            answering.join();
        }
    }

    CKdspClient client;
    InterfaceSockets noSockets;
    UniqueFd peer;
    ServerInfo camera{};
    CancelToken cancel;
    std::atomic<bool> stop{false};
    std::thread answering;
};

TEST_F(ApScanTest, TakesTheListOfTheScannedCameraOnly) {
    // The foreign replies come both before and after the matching one in each round, so the check
    // shows that they are dropped and that the first list to arrive is not simply taken.
    KeepAnswering({ScanReply(0x99, "Foreign,3,open,None\n"), ScanReply(0x21, "Mine,2,open,None\n"),
                   ScanReply(0x98, "Later,3,open,None\n")});
    const auto result = ScanAccessPoints(client, noSockets, camera, 1, cancel, 2s);
    ASSERT_EQ(result.outcome, ApScanOutcome::kListed);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].essid, "Mine");
}

TEST_F(ApScanTest, AnswersFromOtherCamerasEndInNoAnswerAtTheDeadline) {
    KeepAnswering({ScanReply(0x99, "Foreign,3,open,None\n")});
    const auto start = std::chrono::steady_clock::now();
    // Only foreign lists arrive, so the scan waits out the whole 300 ms and then reports no
    // answer, well within a second.
    const auto result = ScanAccessPoints(client, noSockets, camera, 1, cancel, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.outcome, ApScanOutcome::kNoAnswer);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1s);
}

TEST_F(ApScanTest, CancelEndsTheWait) {
    // Nobody answers here, so the cancel after 50 ms must end a wait that would otherwise last 5
    // s.
    std::thread canceller([this] {
        std::this_thread::sleep_for(50ms);
        cancel.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = ScanAccessPoints(client, noSockets, camera, 1, cancel, 5s);
    canceller.join();
    EXPECT_EQ(result.outcome, ApScanOutcome::kCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace vistrel
