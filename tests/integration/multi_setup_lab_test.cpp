// vistrel-cli set-network-batch against simulated cameras that hold their
// addresses in their own namespace: a plan of KDSP and web cameras that come
// back with their new values, and a plan where an address is held, a web
// server fails and a password is wrong, which ends in one summary while the
// KDSP camera is confirmed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "netsetup/network_rules.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000021", "generation": "J", "model": "CAM-J", "name": "hall",
   "ip": "10.20.0.12", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "jpass"},
  {"mac": "0A1B2C000022", "generation": "K", "model": "CAM-K", "name": "yard",
   "ip": "10.20.0.13", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "kpass"},
  {"mac": "0A1B2C000023", "generation": "K", "model": "CAM-K2", "name": "door",
   "modelType": "a", "ip": "10.20.0.14", "netmask": "255.255.0.0", "gateway": "10.20.0.1",
   "webMode": 2, "webHttpFlag": 1, "httpPort": 8080, "isAuth": "2", "adminId": "admin",
   "password": "kpass"},
  {"mac": "0A1B2C000024", "generation": "K", "model": "CAM-K4", "name": "gate",
   "modelType": "j", "ip": "10.20.0.15", "netmask": "255.255.0.0", "gateway": "10.20.0.1",
   "webMode": 4, "webHttpFlag": 0, "webHttpsFlag": 1, "httpPort": 443, "adminId": "admin",
   "password": "kpass"},
  {"mac": "0A1B2C000025", "generation": "J", "model": "CAM-J", "name": "porch",
   "ip": "10.20.0.16", "netmask": "255.255.0.0", "gateway": "10.20.0.1", "password": "jpass"}
]})";

constexpr const char* kPlanHeader =
    "mac,name,type,ip,netmask,gateway,dns1,dns2,httpPort,admin,password\n";

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class MultiSetupLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("multicams");
        station = lab.AddHost("multistation");
        // The cams side of the link holds 10.20.0.1, an address no camera may take.
        lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");

        sim.Start(lab, cams, kFleet);
    }

    // Runs the plan through vistrel-cli in the workstation's namespace; one
    // search pass finds every camera of the lab. rows: the JSON result by MAC.
    int RunPlan(const std::string& lines) {
        const std::string dir = ::testing::TempDir();
        { std::ofstream(dir + "plan.csv") << kPlanHeader << lines; }
        const int status =
            lab.Exec(station, std::string(VISTREL_CLI_PATH) +
                                  " set-network-batch --passes 1 --json --plan " + dir +
                                  "plan.csv > " + dir + "batch.json 2> " + dir + "batch.log");
        log = ReadAll(dir + "batch.log");
        const auto parsed = nlohmann::json::parse(ReadAll(dir + "batch.json"), nullptr, false);
        rows.clear();
        if (parsed.is_array()) {
            for (const auto& row : parsed) {
                rows[row.value("mac", "")] = row;
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Result(const std::string& mac) { return rows[mac].value("result", ""); }

    test::LabNetwork lab;
    std::string cams, station, log;
    std::map<std::string, nlohmann::json> rows;
    test::SimulatedFleet sim;
};

TEST_F(MultiSetupLab, KdspAndWebCamerasComeBackWithTheirNewValues) {
    EXPECT_EQ(RunPlan("0a:1b:2c:00:00:21,,,10.20.8.1,,,,,,,jpass\n"
                      "0A1B2C000022,yard2,static,10.20.8.2,,0.0.0.0,,,,,kpass\n"
                      "0A1B2C000023,,,10.20.8.3,,,,,81,admin,kpass\n"
                      "0A1B2C000024,gate2,,10.20.8.4,,,,,8443,admin,kpass\n"),
              0)
        << log;
    ASSERT_EQ(rows.size(), 4u) << log;
    const char* const newIps[] = {"10.20.8.1", "10.20.8.2", "10.20.8.3", "10.20.8.4"};
    for (int i = 0; i < 4; ++i) {
        const std::string mac = "0A1B2C00002" + std::to_string(i + 1);
        EXPECT_EQ(Result(mac), "changed") << mac << "\n" << log;
        EXPECT_EQ(rows[mac].value("newIp", ""), newIps[i]) << mac;
        EXPECT_EQ(sim.responder->Camera(static_cast<size_t>(i))->info.ipAddress,
                  *ParseDottedQuad(newIps[i]));
    }
    EXPECT_EQ(rows["0A1B2C000022"].value("name", ""), "yard2");
    EXPECT_EQ(sim.responder->Camera(1)->info.gateway, 0u);
    EXPECT_EQ(FieldText(sim.responder->Camera(3)->info.serverName), "gate2");
    // A port from 443 up moves the web server first; the change follows it there.
    EXPECT_EQ(sim.responder->Camera(3)->info.httpPort, 8443);
    // The web cameras were changed by their network pages, not by KDSP.
    const auto door = sim.web->RequestLog(2);
    ASSERT_FALSE(door.empty());
    EXPECT_EQ(door.back().target.rfind("/cgi-bin/admin/net_setnetworkv4.cgi?Eth0Ip=10.20.8.3", 0),
              0u);
    EXPECT_NE(log.find("4 of 4 camera(s) took the new network settings."), std::string::npos)
        << log;
    // Its web server takes a new port only from 443 up: said, not hidden.
    EXPECT_EQ(sim.responder->Camera(2)->info.httpPort, 8080);
    EXPECT_NE(log.find("camera 0A1B2C000023 is changed through its web server, which takes a new "
                       "HTTP port only from 443 up; it keeps port 8080, not 81"),
              std::string::npos)
        << log;
}

TEST_F(MultiSetupLab, AHeldAddressAFailingWebServerAndAWrongPasswordEndInOneSummary) {
    sim.web->SetFault(2, "/cgi-bin/admin/net_setnetworkv4.cgi", camsim::CamWebFault{.status = 500});
    EXPECT_EQ(RunPlan("0A1B2C000021,,,10.20.0.1,,,,,,,jpass\n"
                      "0A1B2C000022,,,10.20.8.2,,,,,,,kpass\n"
                      "0A1B2C000023,,,10.20.8.3,,,,,,admin,kpass\n"
                      "0A1B2C000024,,,10.20.8.4,,,,,,admin,kpass\n"
                      "0A1B2C000025,,,10.20.8.5,,,,,,,wrong\n"),
              1)
        << log;
    EXPECT_EQ(Result("0A1B2C000021"), "addressInUse") << log;
    // The KDSP camera is still confirmed by the refresh search.
    EXPECT_EQ(Result("0A1B2C000022"), "changed") << log;
    EXPECT_EQ(Result("0A1B2C000023"), "cgiFailed") << log;
    EXPECT_EQ(Result("0A1B2C000024"), "skipped") << log;
    EXPECT_EQ(Result("0A1B2C000025"), "passwordRefused") << log;
    for (const auto& request : sim.web->RequestLog(3)) {
        EXPECT_EQ(request.target.find("net_setnetwork"), std::string::npos) << request.target;
    }
    EXPECT_EQ(Occurrences(log, "already uses the new address: 0A1B2C000021 (10.20.0.1)"), 1u)
        << log;
    EXPECT_EQ(Occurrences(log,
                          "The web server of 0A1B2C000023 (10.20.0.14) did not take the "
                          "change, so 1 camera(s) after it were not sent."),
              1u)
        << log;
    EXPECT_EQ(sim.responder->Camera(0)->info.ipAddress, *ParseDottedQuad("10.20.0.12"));
    EXPECT_EQ(sim.responder->Camera(4)->info.ipAddress, *ParseDottedQuad("10.20.0.16"));
}

TEST_F(MultiSetupLab, ARefusedPlanSendsNothing) {
    EXPECT_EQ(RunPlan("0A1B2C000021,,,10.20.8.1,,,,,,,jpass\n"
                      "0A1B2C000022,,,10.20.8.1,,,,,,,kpass\n"),
              2)
        << log;
    EXPECT_NE(log.find("line 3, camera 0A1B2C000022 (10.20.0.13): Another device on the network "
                       "already uses 10.20.8.1."),
              std::string::npos)
        << log;
    EXPECT_EQ(sim.responder->Camera(0)->info.ipAddress, *ParseDottedQuad("10.20.0.12"));
}

}  // namespace
}  // namespace vistrel
