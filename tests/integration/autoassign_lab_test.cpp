// vistrel-cli auto-assign against simulated cameras of generations I, J and K
// on a station whose network also holds hosts that are not cameras: the top
// free addresses, kept by every camera through a restart; too few free
// addresses send nothing; and a cancel in the middle of the probes ends the
// run before any send.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "netsetup/auto_assign.h"
#include "occupied_hosts.h"
#include "platform/icmp_echo.h"
#include "search_doubles.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000031", "generation": "I", "name": "one", "ip": "10.20.0.31",
   "netmask": "255.255.0.0", "httpPort": 8080, "password": "ipass"},
  {"mac": "0A1B2C000032", "generation": "J", "name": "two", "ip": "10.20.0.32",
   "netmask": "255.255.0.0", "httpPort": 8081, "password": "jpass"},
  {"mac": "0A1B2C000033", "generation": "K", "kindJWithFlags": true, "name": "three",
   "ip": "10.20.0.33", "netmask": "255.255.0.0", "password": "kpass"}
]})";

uint32_t Ip(const std::string& text) {
    in_addr addr{};
    inet_pton(AF_INET, text.c_str(), &addr);
    return addr.s_addr;
}

class AutoAssignLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("assigncams");
        station = lab.AddHost("assignstation");
        lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        // A second network on the same adapter: a small one, nearly full.
        ASSERT_EQ(lab.Exec(station, "ip addr add 192.168.78.2/28 dev vb0"), 0);
        ASSERT_EQ(lab.Exec(cams, "ip route add 192.168.78.0/28 dev va0"), 0);

        sim.Start(lab, cams, kFleet, camsim::FleetWebOptions{false, "va0"});
        std::string error;
        auto occupied =
            camsim::ParseOccupiedHosts(nlohmann::json::parse(R"(["192.168.77.254", "192.168.77.252",
                "192.168.77.240-192.168.77.250", "192.168.78.3-192.168.78.13"])"),
                                       error);
        ASSERT_TRUE(occupied) << error;
        lab.RunIn(cams, [&] {
            hosts = camsim::OccupiedHosts::Hold("va0", *occupied, error);
            ASSERT_TRUE(hosts) << error;
        });
        credentials = ::testing::TempDir() + "autoassign-credentials.csv";
        std::ofstream(credentials) << "mac,admin,password\n0A1B2C000031,root,ipass\n"
                                      "0A1B2C000032,root,jpass\n0A1B2C000033,root,kpass\n";
    }
    void TearDown() override {
        hosts.reset();
        sim.Stop();
    }

    // Runs vistrel-cli auto-assign in the station's namespace for every camera,
    // under launcher when one is given.
    int AutoAssign(const std::string& options, const std::string& launcher = "") {
        const std::string out = ::testing::TempDir() + "autoassign.out";
        const std::string err = ::testing::TempDir() + "autoassign.err";
        const int status =
            lab.Exec(station, launcher + " " + VISTREL_CLI_PATH +
                                  " auto-assign --all --passes 1 --credentials " + credentials +
                                  " " + options + " > " + out + " 2> " + err);
        output = FileText(out);
        errors = FileText(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string FileText(const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test::LabNetwork lab;
    std::string cams, station, credentials, output, errors;
    test::SimulatedFleet sim;
    std::unique_ptr<camsim::OccupiedHosts> hosts;
};

TEST_F(AutoAssignLab, TheTopFreeAddressesKeptThroughARestart) {
    // Two networks and no choice: the station's networks are named.
    EXPECT_EQ(AutoAssign("--json"), 2) << errors;
    EXPECT_NE(errors.find("192.168.77.0/24 (192.168.77.2 on vb0"), std::string::npos) << errors;
    EXPECT_NE(errors.find("192.168.78.0/28 (192.168.78.2 on vb0"), std::string::npos) << errors;

    ASSERT_EQ(AutoAssign("--network 192.168.77.0/24 --json"), 0) << errors << output;
    const auto rows = nlohmann::json::parse(output);
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> given;
    for (const auto& row : rows) {
        EXPECT_EQ(row["result"], "assigned") << row.dump();
        given.insert(row["to"].get<std::string>());
    }
    // .254 and .252 and .240 to .250 answer ping: never handed out, none twice.
    EXPECT_EQ(given, (std::set<std::string>{"192.168.77.253", "192.168.77.251", "192.168.77.239"}));

    for (size_t i = 0; i < 3; ++i) {
        // Saved by every generation: a restart comes back with the address.
        ASSERT_TRUE(sim.responder->RestartCamera(i));
        const auto camera = sim.responder->Camera(i);
        ASSERT_TRUE(camera);
        const std::string mac = "0A1B2C00003" + std::to_string(i + 1);
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r["mac"] == mac; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(camera->info.ipAddress, Ip((*row)["to"].get<std::string>())) << mac;
        EXPECT_EQ(camera->info.netmask, Ip("255.255.255.0")) << mac;
        EXPECT_EQ(camera->info.ipType, 0) << mac;
    }
    // Generation I is set to port 80; J and K keep theirs.
    EXPECT_EQ(sim.responder->Camera(0)->info.httpPort, 80);
    EXPECT_EQ(sim.responder->Camera(1)->info.httpPort, 8081);
    lab.RunIn(station, [&] {
        EXPECT_EQ(
            IcmpEcho(sim.responder->Camera(0)->info.ipAddress, std::chrono::milliseconds(1000)),
            EchoResult::Reply);
    });
}

TEST_F(AutoAssignLab, TooFewFreeAddressesSendNothing) {
    // 192.168.78.0/28 has .14 and .1 free: two addresses for three cameras.
    EXPECT_EQ(AutoAssign("--network 192.168.78.2/28"), 9) << errors;
    EXPECT_NE(errors.find("2 free addresses in 192.168.78.0/28 (11 of 13 in use) for 3 cameras"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(output.empty()) << output;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sim.responder->Camera(i)->setCount, 0) << i;
    }
}

class NoCgi final : public INetworkCgi {
  public:
    CgiRun Run(const NetworkChange&) override { return {CgiResult::kUnreachable}; }
};

TEST_F(AutoAssignLab, WithoutIcmpNothingIsSearchedOrSent) {
    // No unprivileged echo sockets in the station's namespace, and the command
    // runs without the right to raw sockets: no address can be proved free.
    ASSERT_EQ(lab.Exec(station, "sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
    EXPECT_EQ(AutoAssign("--network 192.168.77.0/24",
                         "setpriv --bounding-set -net_raw --inh-caps -net_raw"),
              10)
        << errors;
    EXPECT_NE(errors.find("ICMP echo requests cannot be sent here"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("searching"), std::string::npos) << errors;
    EXPECT_TRUE(output.empty()) << output;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sim.responder->Camera(i)->setCount, 0) << i;
    }
}

TEST_F(AutoAssignLab, ACancelMidProbeEndsTheRunBeforeAnySend) {
    CKdspClient client;
    InterfaceSockets sockets;
    DeviceList rows;
    test::NoTransport transport;
    test::SilentObserver observer;
    DeviceSearch search(transport, rows, observer);
    KdspPacket camera{};
    camera.hdr.kind = 'J';
    AutoAssignSequence sequence({client, sockets, rows, search});
    IcmpAddressSweep sweep;
    AssignmentPlan plan;
    lab.RunIn(station, [&] {
        // The first occupied host's answer settles an address; the user cancels then.
        plan = sequence.FindAddresses({{camera, 0, "root", "jpass", std::nullopt}},
                                      {Ip("192.168.77.2"), Ip("255.255.255.0"), "vb0"}, sweep,
                                      [&](size_t, size_t) { sequence.Cancel(); });
    });
    // A sweep that ran to its end would have planned: the free addresses take three echoes.
    EXPECT_EQ(plan.status, PlanStatus::Cancelled);
    EXPECT_TRUE(plan.addresses.empty());
    NoCgi cgi;
    EXPECT_EQ(sequence.Send({}, cgi).front().outcome, ChangeOutcome::Cancelled);
    EXPECT_EQ(search.Pending().Count(), 0u);
    EXPECT_FALSE(sequence.StartConfirmation());
}

}  // namespace
}  // namespace vistrel
