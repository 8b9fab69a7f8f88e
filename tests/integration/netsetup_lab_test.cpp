// vistrel-cli set-network against simulated cameras that hold their
// addresses in their own namespace: changes by KDSP and by CGI, confirmed by
// the refresh search, and the refusals.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "platform/icmp_echo.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000011", "generation": "J", "model": "CAM-J", "name": "hall",
   "ip": "10.20.0.12", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "jpass"},
  {"mac": "0A1B2C000012", "generation": "K", "model": "CAM-K", "name": "yard",
   "ip": "10.20.0.13", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "kpass"},
  {"mac": "0A1B2C000013", "generation": "K", "model": "CAM-K2", "name": "door",
   "modelType": "a", "ip": "10.20.0.14", "netmask": "255.255.0.0", "gateway": "10.20.0.1",
   "ipv6": "fd00:20::14/64", "webMode": 2, "webHttpFlag": 1, "httpPort": 8080,
   "isAuth": "2", "adminId": "admin", "password": "kpass"},
  {"mac": "0A1B2C000014", "generation": "K", "model": "CAM-K4", "name": "gate",
   "modelType": "j", "ip": "10.20.0.15", "netmask": "255.255.0.0", "gateway": "10.20.0.1",
   "webMode": 4, "webHttpFlag": 0, "webHttpsFlag": 1, "httpPort": 443, "adminId": "admin",
   "password": "kpass"}
]})";

uint32_t Ip(const char* text) {
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

class NetworkSetupLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("setupcams");
        station = lab.AddHost("setupstation");
        // The cameras are on another subnet, reached on the link itself.
        lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        ASSERT_EQ(lab.Exec(station, "ip addr add fd00:20::2/64 nodad dev vb0"), 0);

        sim.Start(lab, cams, kFleet);
    }

    // Runs vistrel-cli set-network in the workstation's namespace; one search
    // pass finds every camera of the lab.
    int SetNetwork(const std::string& options) {
        const std::string log = ::testing::TempDir() + "set-network.log";
        const int status =
            lab.Exec(station, std::string(VISTREL_CLI_PATH) + " set-network --passes 1 " + options +
                                  " > " + log + " 2>&1");
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        output = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::LabNetwork lab;
    std::string cams, station, output;
    test::SimulatedFleet sim;
};

TEST_F(NetworkSetupLab, ChangesJAndKCamerasByKdsp) {
    // MACs as printed on labels are taken too.
    EXPECT_EQ(SetNetwork("--mac 0a:1b:2c:00:00:11 --ip 10.20.8.1 --password jpass"), 0) << output;
    EXPECT_NE(output.find("now at 10.20.8.1"), std::string::npos) << output;
    // Gateway 0.0.0.0: the camera keeps no router.
    EXPECT_EQ(SetNetwork("--mac 0A-1B-2C-00-00-12 --ip 10.20.8.2 --gateway 0.0.0.0 --name yard2 "
                         "--password kpass"),
              0)
        << output;
    EXPECT_NE(output.find("now at 10.20.8.2"), std::string::npos) << output;
    EXPECT_NE(output.find("\"yard2\""), std::string::npos) << output;
    EXPECT_EQ(sim.responder->Camera(1)->info.gateway, 0u);
    // The camera now answers pings on its new address only.
    lab.RunIn(station, [] {
        EXPECT_EQ(IcmpEcho(Ip("10.20.8.2"), std::chrono::milliseconds(1000)), EchoResult::Reply);
        EXPECT_EQ(IcmpEcho(Ip("10.20.0.13"), std::chrono::milliseconds(300)), EchoResult::NoReply);
    });
}

TEST_F(NetworkSetupLab, ChangesSecureCamerasByCgi) {
    // Web mode 2 over plain HTTP with Digest, addressed by its IPv6 address
    // without the "/64"; web mode 4 over TLS with Basic.
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000013 --ip 10.20.8.3 --admin admin --password kpass"), 0)
        << output;
    EXPECT_NE(output.find("now at 10.20.8.3"), std::string::npos) << output;
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000014 --ip 10.20.8.4 --admin admin --password kpass"), 0)
        << output;
    EXPECT_NE(output.find("now at 10.20.8.4"), std::string::npos) << output;

    auto digestLog = sim.web->RequestLog(2);
    ASSERT_FALSE(digestLog.empty());
    EXPECT_EQ(
        digestLog.back().target.rfind("/cgi-bin/admin/net_setnetworkv4.cgi?Eth0Ip=10.20.8.3", 0),
        0u);
    EXPECT_EQ(digestLog.back().headers["authorization"].rfind("Digest", 0), 0u);
    auto tlsLog = sim.web->RequestLog(3);
    ASSERT_FALSE(tlsLog.empty());
    EXPECT_EQ(
        tlsLog.back().target.rfind("/cgi-bin/admin/net_setnetworkv3.cgi?WanEthMode=static", 0), 0u);
    EXPECT_TRUE(tlsLog.back().tls);
    EXPECT_EQ(tlsLog.back().headers["authorization"].rfind("Basic", 0), 0u);
}

TEST_F(NetworkSetupLab, RefusesCleanly) {
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000011 --ip 10.20.8.1 --password wrong"), 7) << output;
    // The camera's set reply said no: nothing to wait for.
    EXPECT_NE(output.find("the camera refused the password"), std::string::npos) << output;
    EXPECT_EQ(output.find("waiting for the camera"), std::string::npos) << output;
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000014 --ip 10.20.8.4 --admin admin --password wrong"), 7)
        << output;
    // A network page answering 500 is a failed change.
    sim.web->SetFault(3, "/cgi-bin/admin/net_setnetworkv3.cgi", camsim::CamWebFault{.status = 500});
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000014 --ip 10.20.8.4 --admin admin --password kpass"), 7)
        << output;
    // Another host of the lab already holds 10.20.0.1.
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000012 --ip 10.20.0.1 --password kpass"), 6) << output;
    EXPECT_NE(output.find("10.20.0.1 is already in use"), std::string::npos) << output;
    EXPECT_EQ(SetNetwork("--mac 0A1B2C0000FF --ip 10.20.8.9 --password kpass"), 5) << output;
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000012 --ip 10.20.0.0 --password kpass"), 2) << output;
    EXPECT_NE(output.find("refused: The IP address is not valid for this netmask."),
              std::string::npos)
        << output;
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000012 --name 0123456789012345678901 --password kpass"), 2);
    EXPECT_NE(output.find("refused: Enter no more than 21 characters."), std::string::npos)
        << output;
}

TEST_F(NetworkSetupLab, AnUnreachableWebServerIsNotAWrongPassword) {
    sim.web->Stop();
    EXPECT_EQ(SetNetwork("--mac 0A1B2C000014 --ip 10.20.8.4 --admin admin --password kpass"), 9)
        << output;
    EXPECT_NE(output.find("10.20.0.15 could not be reached (connection"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("password"), std::string::npos) << output;
    EXPECT_EQ(output.find("waiting for the camera"), std::string::npos) << output;
}

}  // namespace
}  // namespace vistrel
