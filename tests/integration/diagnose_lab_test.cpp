// vistrel-cli diagnose in a workstation namespace: an adapter without IPv4
// beside one that hears cameras of a foreign subnet, and a reply port that
// another program holds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "camera_fleet.h"
#include "discovery/udp_endpoint.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "program_run.h"

namespace vistrel {
namespace {

// Two cameras outside the workstation's subnet, one inside it.
constexpr const char* kFleet = R"({"cameras": [
  {"mac": "0A1B2C000051", "model": "CAM-K", "name": "far1", "ip": "10.20.0.51",
   "netmask": "255.255.0.0"},
  {"mac": "0A1B2C000052", "model": "CAM-K", "name": "far2", "ip": "10.20.0.52",
   "netmask": "255.255.0.0"},
  {"mac": "0A1B2C000053", "model": "CAM-K", "name": "near", "ip": "192.168.77.53",
   "netmask": "255.255.255.0"}
]})";

class DiagnoseLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("diagcams");
        station = lab.AddHost("diagstation");
        lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        std::string error;
        auto fleet = camsim::ParseFleetJson(kFleet, error);
        ASSERT_TRUE(fleet) << error;
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
    }
    void TearDown() override {
        if (responder) {
            responder->Stop();
        }
    }

    test::ProgramRun Diagnose(const std::string& options) {
        return test::RunProgram("ip netns exec " + station + " " + VISTREL_CLI_PATH +
                                " diagnose --passes 1 " + options);
    }

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
};

using Problems = std::set<std::pair<std::string, std::string>>;

Problems ProblemsOf(const nlohmann::json& report) {
    Problems problems;
    for (const auto& problem : report["problems"]) {
        problems.emplace(problem["problem"], problem["adapter"]);
    }
    return problems;
}

nlohmann::json AdapterNamed(const nlohmann::json& report, const std::string& name) {
    for (const auto& adapter : report["adapters"]) {
        if (adapter["name"] == name) {
            return adapter;
        }
    }
    return {};
}

TEST_F(DiagnoseLab, AnAdapterWithoutIpv4AndCamerasOnAForeignSubnet) {
    ASSERT_EQ(lab.Exec(station, "ip link add spare0 type veth peer name spare1 netns " + cams), 0);
    ASSERT_EQ(lab.Exec(station, "ip link set spare0 up"), 0);

    const auto run = Diagnose("--json");
    EXPECT_EQ(run.status, 1) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_EQ(ProblemsOf(report),
              (Problems{{"adapter-without-ipv4", "spare0"}, {"cameras-outside-subnets", "vb0"}}))
        << run.out;
    const auto linked = AdapterNamed(report, "vb0");
    EXPECT_EQ(linked["used"], true);
    EXPECT_EQ(linked["answered"], 3);
    EXPECT_EQ(linked["outsideSubnets"], 2);
    EXPECT_EQ(linked["addresses"][0]["broadcast"], "192.168.77.255");
    const auto spare = AdapterNamed(report, "spare0");
    EXPECT_EQ(spare["used"], false);
    EXPECT_EQ(spare["notUsedReason"], "no IPv4 address");
    EXPECT_EQ(report["port"]["state"], "free");
    EXPECT_EQ(report["search"]["cameras"], 3);
}

TEST_F(DiagnoseLab, AHeldReplyPortIsNamedAndNoSearchRuns) {
    UniqueFd held;
    lab.RunIn(station, [&] { held = UdpBindPort(kKdspClientPort); });
    ASSERT_TRUE(held);

    const auto run = Diagnose("");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("UDP port 51001 (replies): held by another program\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Search: not run, the KDSP client could not start (code 3)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 problem found:\n- UDP port 51001, where cameras send their "
                           "replies, is held by another program"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace vistrel
