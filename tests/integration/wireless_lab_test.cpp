// vistrel-cli scan-ap and the wireless options of set-network against
// simulated wireless cameras: the scan list and a silent camera, a change
// that reaches the camera byte for byte, and "Not Saving" undone by a
// restart while a saved change stays.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "camera_fleet.h"
#include "kdsp_responder.h"
#include "lab_network.h"

namespace vistrel {
namespace {

// Shared key, WEP, 64 bit, key 1, HEX, and bits no control owns.
constexpr uint32_t kWepConfig = 0xA0101101;

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000021", "generation": "K", "model": "CAM-W", "name": "porch",
   "ip": "10.20.0.21", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "kpass",
   "wirelessConfig": 2685407489, "essid": "Office", "wepKey1": "0123456789",
   "scanList": "Office,3,WPA2PSK,AES\nCafe,1,open,None\nBare,2\nFar,5,open,None\n"},
  {"mac": "0A1B2C000022", "generation": "J", "model": "CAM-WJ", "name": "shed",
   "ip": "10.20.0.22", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "jpass",
   "wireless": true, "scanFault": "silent"}
]})";

class WirelessLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("wlcams");
        station = lab.AddHost("wlstation");
        lab.Link(cams, "10.20.0.1/16", station, "10.20.0.2/16");
        std::string error;
        auto fleet = camsim::ParseFleetJson(kFleet, error);
        ASSERT_TRUE(fleet) << error;
        ASSERT_EQ(fleet->cameras[0].info.wirelessConfig, kWepConfig);
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
    }
    void TearDown() override {
        if (responder) {
            responder->Stop();
        }
    }

    // Runs vistrel-cli in the workstation's namespace; one search pass finds
    // both cameras.
    int Cli(const std::string& command, const std::string& options) {
        const std::string log = ::testing::TempDir() + "wireless-lab.log";
        const int status = lab.Exec(station, std::string(VISTREL_CLI_PATH) + " " + command +
                                                 " --passes 1 " + options + " > " + log + " 2>&1");
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        output = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ServerInfo Camera(size_t index) const { return responder->Camera(index)->info; }

    test::LabNetwork lab;
    std::string cams, station, output;
    std::unique_ptr<camsim::KdspResponder> responder;
};

TEST_F(WirelessLab, ScanListsTheCamerasAccessPointsAndASilentCameraEnds12) {
    ASSERT_EQ(Cli("scan-ap", "--mac 0A1B2C000021"), 0) << output;
    EXPECT_NE(output.find("essid   level  auth     enc"), std::string::npos) << output;
    EXPECT_NE(output.find("Office  3      WPA2PSK  AES"), std::string::npos) << output;
    EXPECT_NE(output.find("Cafe    1      open     None"), std::string::npos) << output;
    EXPECT_NE(output.find("Bare    2      unknown  unknown"), std::string::npos) << output;
    EXPECT_EQ(output.find("Far"), std::string::npos) << output;

    EXPECT_EQ(Cli("scan-ap", "--mac 0A1B2C000022"), 12) << output;
    EXPECT_NE(output.find("did not answer the scan within 6 s"), std::string::npos) << output;
}

TEST_F(WirelessLab, AChangeReachesTheCameraByteExactAndNotSavingIsUndoneByARestart) {
    const ServerInfo before = Camera(0);
    ASSERT_EQ(Cli("set-network",
                  "--mac 0A1B2C000021 --password kpass --auth wpa2psk --enc aes "
                  "--psk 'lab secret' --essid Lab-AP --no-save"),
              0)
        << output;
    ServerInfo expected = before;
    expected.wirelessConfig = 0xA0103301;  // WPA2-PSK and AES; every other bit as it was
    SetFieldText(expected.essid, "Lab-AP");
    SetFieldText(expected.wpaKey, "lab secret");
    ServerInfo now = Camera(0);
    EXPECT_EQ(std::memcmp(&now, &expected, sizeof now), 0);
    EXPECT_EQ(FieldText(now.essid), "Lab-AP");
    EXPECT_EQ(now.wirelessConfig, expected.wirelessConfig);

    ASSERT_TRUE(responder->RestartCamera(0));
    now = Camera(0);
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);

    // Saved, the change outlives the restart. A WEP camera keeps its key and
    // its ESSID shows without a PSK.
    ASSERT_EQ(Cli("set-network", "--mac 0A1B2C000021 --password kpass --essid Saved-AP"), 0)
        << output;
    ASSERT_TRUE(responder->RestartCamera(0));
    now = Camera(0);
    EXPECT_EQ(FieldText(now.essid), "Saved-AP");
    EXPECT_EQ(now.wirelessConfig, kWepConfig);
    EXPECT_EQ(FieldText(now.wepKey[0]), "0123456789");

    // Options the camera's dialog does not take are refused.
    EXPECT_EQ(Cli("set-network", "--mac 0A1B2C000021 --password kpass --ap-essid Own"), 2)
        << output;
    EXPECT_NE(output.find("takes no host-AP options"), std::string::npos) << output;
}

}  // namespace
}  // namespace vistrel
