// How simulated cameras answer a wireless scan when told to misbehave: late,
// with another camera's key, with a list that has no terminator.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "discovery/kdsp_receive.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "platform/unique_fd.h"

namespace vistrel::camsim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Three wireless cameras, one per scan fault; each camera's scanList is what its reply text must
// equal or begin with.
constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000031", "ip": "10.30.0.31", "wireless": true, "scanFault": "late",
   "scanList": "Late,2,open,None\n"},
  {"mac": "0A1B2C000032", "ip": "10.30.0.32", "wireless": true, "scanFault": "foreignKey",
   "scanList": "Foreign,3,WPA2PSK,AES\n"},
  {"mac": "0A1B2C000033", "ip": "10.30.0.33", "wireless": true, "scanFault": "unterminated",
   "scanList": "Full,1,open,None\n"}
]})";

class ScanFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        const std::string cams = lab.AddHost("scancams");
        station = lab.AddHost("scanstation");
        lab.Link(cams, "10.30.0.1/24", station, "10.30.0.2/24");
        std::string error;
        auto fleet = ParseFleetJson(kFleet, error);
        ASSERT_TRUE(fleet) << error;
        // Kept so the tests can put a camera's device key into a request and compare it with the
        // key in the reply.
        keys = fleet->cameras;
        ResponderOptions options;
        // The late camera's 300 ms delay is the lower bound ALateCameraAnswersOnlyAfterItsDelay
        // checks.
        options.lateScanDelay = 300ms;
        responder = std::make_unique<KdspResponder>(*fleet, options);
        // The responder starts inside the cameras' host so it listens on their side of the link.
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
        lab.RunIn(station, [&] {
            // The station socket binds the KDSP client port, where replies are awaited, and is
            // allowed to broadcast.
            socket_.reset(::socket(AF_INET, SOCK_DGRAM, 0));
            const int on = 1;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(kKdspClientPort);
            ASSERT_EQ(setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
            ASSERT_EQ(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local),
                      0);
        });
    }
    // SetUp may skip before creating the responder, so it is stopped only if it exists.
    void TearDown() override {
        if (responder) {
            responder->Stop();
        }
    }

    // Builds a kScanRequestSize request: the header, then the chosen camera's device key right
    // after it, the rest zero; camera indexes the fleet in its JSON order.
    void AskToScan(size_t camera) const {
        _kdsp_pdu_hdr_t hdr{};
        hdr.magic[0] = 'S';
        hdr.magic[1] = 'F';
        hdr.kind = 'K';
        hdr.length = kScanRequestSize;
        hdr.op = kOpScanRequest;
        std::vector<uint8_t> request(kScanRequestSize, 0);
        std::memcpy(request.data(), &hdr, sizeof hdr);
        std::memcpy(request.data() + kKdspHeaderSize, keys[camera].info.deviceKey, kDeviceKeySize);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kKdspServerPort);
        inet_pton(AF_INET, "10.30.0.1", &to.sin_addr);
        ASSERT_EQ(sendto(socket_.get(), request.data(), request.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(request.size()));
    }
    // Waits up to wait for one datagram; a timeout or poll error gives nullopt, while a failed
    // recv gives an empty datagram rather than none.
    std::optional<std::vector<uint8_t>> Answer(std::chrono::milliseconds wait) const {
        pollfd fd{socket_.get(), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(wait.count())) != 1) {
            return std::nullopt;
        }
        std::vector<uint8_t> datagram(kMaxDatagramSize);
        const ssize_t n = recv(socket_.get(), datagram.data(), datagram.size(), 0);
        datagram.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
        return datagram;
    }

    test::LabNetwork lab;
    std::string station;
    std::vector<SimCamera> keys;
    std::unique_ptr<KdspResponder> responder;
    UniqueFd socket_;
};

TEST_F(ScanFaults, ALateCameraAnswersOnlyAfterItsDelay) {
    const auto start = Clock::now();
    AskToScan(0);
    const auto answer = Answer(2s);
    ASSERT_TRUE(answer);
    // Measured from before the request was sent, so the gap must cover the configured delay.
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_EQ(ScanReplyText(*answer), "Late,2,open,None\n");
}

TEST_F(ScanFaults, AForeignKeyAnswerNamesAnotherCamera) {
    AskToScan(1);
    const auto answer = Answer(2s);
    ASSERT_TRUE(answer);
    const auto key = ScanReplyKey(*answer);
    // The reply's key must differ from the key asked for, while its text is still the camera's own
    // list.
    EXPECT_NE(std::memcmp(key.data(), keys[1].info.deviceKey, kDeviceKeySize), 0);
    EXPECT_EQ(ScanReplyText(*answer), "Foreign,3,WPA2PSK,AES\n");
}

TEST_F(ScanFaults, AnUnterminatedListFillsAll512Bytes) {
    AskToScan(2);
    const auto answer = Answer(2s);
    ASSERT_TRUE(answer);
    // Without a terminator the reply is as long as the request, and its text field is filled to
    // kScanTextSize while still beginning with the list.
    ASSERT_EQ(answer->size(), kScanRequestSize);
    const std::string text = ScanReplyText(*answer);
    EXPECT_EQ(text.size(), kScanTextSize);
    EXPECT_EQ(text.rfind("Full,1,open,None\n", 0), 0u);
    const auto key = ScanReplyKey(*answer);
    // The key still matches the camera asked, so only the text is faulty.
    EXPECT_EQ(std::memcmp(key.data(), keys[2].info.deviceKey, kDeviceKeySize), 0);
}

}  // namespace
}  // namespace vistrel::camsim
