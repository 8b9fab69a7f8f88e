// vistrel-cli diagnose in a workstation namespace: an adapter without IPv4
// beside one that hears cameras of a foreign subnet, a reply port that
// another program holds, and cameras that two adapters hear.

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

// Runs vistrel-cli inside the named namespace through ip netns exec with a single search pass;
// options are appended as given, so an empty string gives the text report and "--json" the JSON
// one.
test::ProgramRun DiagnoseIn(const std::string& station, const std::string& options) {
    return test::RunProgram("ip netns exec " + station + " " + VISTREL_CLI_PATH +
                            " diagnose --passes 1 " + options);
}

// Fixture with a camera namespace and a workstation namespace joined by one link; the simulated
// responder serves the three-camera fleet from the camera side, and each test runs diagnose from
// the workstation side.
class DiagnoseLab : public ::testing::Test {
  protected:
    void SetUp() override {
        // Namespaces and links can only be made in the lab, so elsewhere the test is skipped, not
        // failed.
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
        // Start runs in the camera namespace so the responder's sockets are bound there and not in
        // the workstation's.
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
    }
    void TearDown() override {
        // responder is still null when SetUp skipped before creating it, hence the check.
        if (responder) {
            responder->Stop();
        }
    }

    test::ProgramRun Diagnose(const std::string& options) { return DiagnoseIn(station, options); }

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
};

using Problems = std::set<std::pair<std::string, std::string>>;

// Gathers each reported problem as a (problem code, adapter name) pair; the set makes the
// comparison ignore order.
Problems ProblemsOf(const nlohmann::json& report) {
    Problems problems;
    for (const auto& problem : report["problems"]) {
        problems.emplace(problem["problem"], problem["adapter"]);
    }
    return problems;
}

// Returns the first adapter entry with that name, or an empty JSON value when none has it.
nlohmann::json AdapterNamed(const nlohmann::json& report, const std::string& name) {
    for (const auto& adapter : report["adapters"]) {
        if (adapter["name"] == name) {
            return adapter;
        }
    }
    return {};
}

TEST_F(DiagnoseLab, AnAdapterWithoutIpv4AndCamerasOnAForeignSubnet) {
    // Only the spare1 end moves to the camera namespace; spare0 stays in the workstation and is
    // brought up without an address, which is what gives the adapter-without-ipv4 problem and the
    // "no IPv4 address" reason.
    ASSERT_EQ(lab.Exec(station, "ip link add spare0 type veth peer name spare1 netns " + cams), 0);
    ASSERT_EQ(lab.Exec(station, "ip link set spare0 up"), 0);

    // Exit status 1 goes with a report that lists problems, in each test of this file.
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
    // Port numbers are per namespace, so the port must be bound inside the workstation namespace
    // to be the one diagnose finds held; held lives to the end of the test.
    lab.RunIn(station, [&] { held = UdpBindPort(kKdspClientPort); });
    ASSERT_TRUE(held);

    const auto run = Diagnose("");
    EXPECT_EQ(run.status, 1) << run.err;
    // The text names 51001, so this expectation holds only while kKdspClientPort is that port.
    EXPECT_NE(run.out.find("UDP port 51001 (replies): held by another program\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Search: not run, the KDSP client could not start (code 3)\n"),
              std::string::npos)
        << run.out;
    // The held port is the one problem counted; with no search, nothing about cameras or adapters
    // hearing them is reported.
    EXPECT_NE(run.out.find("1 problem found:\n- UDP port 51001, where cameras send their "
                           "replies, is held by another program"),
              std::string::npos)
        << run.out;
}

// The demo's wiring: cameras of two subnets in one namespace with a link to
// each of two workstation adapters, which sit on neither subnet but route to
// one each; a third adapter leads to a segment without cameras.
TEST(DiagnoseSegments, EachAdapterCountsEveryCameraItHeardAndOnlyTheEmptyOneIsSilent) {
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    test::LabNetwork lab;
    const std::string cams = lab.AddHost("segcams");
    const std::string station = lab.AddHost("segstation");
    // The empty host gets no responder, so the adapter linked to it hears no camera.
    const std::string empty = lab.AddHost("segempty");
    // Neither workstation address is on a camera subnet; vb0 and vb1 each route to one of them.
    lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");  // vb0
    lab.LinkRouted(cams, "10.30.0.1/24", station, "192.168.78.2/24");  // vb1
    lab.Link(empty, "192.168.79.1/24", station, "192.168.79.2/24");    // vb2
    std::string error;
    auto fleet = camsim::ParseFleetJson(R"({"cameras": [
      {"mac": "0A1B2C000061", "model": "CAM-K", "ip": "10.20.0.61", "netmask": "255.255.0.0"},
      {"mac": "0A1B2C000062", "model": "CAM-K", "ip": "10.20.0.62", "netmask": "255.255.0.0"},
      {"mac": "0A1B2C000063", "model": "CAM-K", "ip": "10.30.0.63", "netmask": "255.255.255.0"}
    ]})",
                                        error);
    ASSERT_TRUE(fleet) << error;
    camsim::KdspResponder responder(*fleet);
    lab.RunIn(cams, [&] { ASSERT_TRUE(responder.Start(error)) << error; });

    const auto run = DiagnoseIn(station, "--json");
    // The responder is a local here, so it is stopped as soon as the run ends; the checks below
    // read only the captured output.
    responder.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    // Not a terminal: a line per pass.
    EXPECT_EQ(run.err, "searching: pass 1 of 1, 0 cameras so far\n");
    const auto report = nlohmann::json::parse(run.out);
    // Only vb2 is flagged: vb0 and vb1 hear cameras outside their subnets, yet each of those
    // networks is routed through one of them.
    EXPECT_EQ(ProblemsOf(report), (Problems{{"no-camera-on-adapter", "vb2"}})) << run.out;
    EXPECT_EQ(report["search"]["cameras"], 3);
    // Each linked adapter with the other adapter that heard the same cameras and the one route
    // that goes through it.
    const struct {
        const char* adapter;
        const char* other;
        const char* route;
    } linked[] = {{"vb0", "vb1", "10.20.0.0/16"}, {"vb1", "vb0", "10.30.0.0/24"}};
    for (const auto& l : linked) {
        const auto adapter = AdapterNamed(report, l.adapter);
        EXPECT_EQ(adapter["answered"], 3) << l.adapter;
        EXPECT_EQ(adapter["outsideSubnets"], 3) << l.adapter;
        // Each camera's network has a route through one of the two.
        EXPECT_EQ(adapter["outsideButReached"], 3) << l.adapter;
        EXPECT_EQ(adapter["routes"], nlohmann::json::array({l.route})) << l.adapter;
        // The same three cameras answered on both adapters, so each names the other with a count
        // of 3.
        EXPECT_EQ(adapter["alsoAnsweredOn"],
                  (nlohmann::json::array({{{"adapter", l.other}, {"cameras", 3}}})))
            << l.adapter;
    }
    EXPECT_EQ(AdapterNamed(report, "vb2")["answered"], 0);
}

}  // namespace
}  // namespace vistrel
