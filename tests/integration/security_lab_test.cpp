// vistrel-cli change-password and set-web-ports against simulated cameras in
// their own namespace: Basic, Digest and TLS cameras, the default-password
// page, refused and unconfirmed rows, and ports moved and read back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "cli_answers.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "program_run.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

// The password holds +, &, %, # and = besides letters and digits; the test below reads it back
// byte for byte, so any change to it on the way to the camera shows up as a failed comparison.
constexpr const char* kNewPassword = "Xy+&%#=12345";

// Shell words are quoted whole: passwords hold characters the shell reads.
std::string Quoted(const std::string& word) {
    // The word is wrapped in single quotes without escaping, so this holds only for words that
    // contain no single quote themselves.
    return "'" + word + "'";
}

// Each test builds its own pair of lab hosts, the simulated cameras on one and the command line
// tool on the other, so tests share no network state.
class SecurityLab : public ::testing::Test {
  protected:
    void SetUp() override {
        // Outside the lab namespace the fixture skips before any host is added, so no network is
        // touched.
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("seccams");
        station = lab.AddHost("secstation");
        // The cameras are on another subnet, reached on the link itself.
        lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");
    }

    // vistrel-cli in the workstation's namespace; environment assignments go first.
    test::ProgramRun Cli(const std::string& args, const std::string& environment = "") {
        // env -u drops any inherited VISTREL_PASSWORD first and then applies the given
        // assignments, so a test sees the variable only when it passes it, for example
        // "VISTREL_PASSWORD=portpass1".
        return test::RunProgram("ip netns exec " + station + " env -u VISTREL_PASSWORD " +
                                environment + " " + VISTREL_CLI_PATH + " " + args);
    }

    // The admin page with these credentials: 0 read, 1 refused, 4 no server.
    int GetAdminPage(const std::string& host, const std::string& options,
                     const std::string& password) {
        // Only the exit status is kept; the page body is not read.
        return Cli("get --host " + host + " " + options + " --password " + Quoted(password) +
                   " --path /admin/aindex.asp")
            .status;
    }

    std::string CredentialsFile(const std::string& lines) {
        // The same file name is used on every call, so each call overwrites the previous
        // credentials.
        const std::string path = ::testing::TempDir() + "security-lab-credentials.csv";
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before its path is returned; the header row ends in CRLF like the given lines.
        std::ofstream(path) << "mac,admin,password\r\n" << lines;
        return path;
    }

    // Adds up the web request log of every simulated camera; zero shows that no command reached
    // any camera's web server.
    size_t RequestsSent() const {
        size_t requests = 0;
        for (size_t i = 0; i < sim.responder->CameraCount(); ++i) {
            requests += sim.web->RequestLog(i).size();
        }
        return requests;
    }

    std::string Password(size_t camera) const {
        // The index follows the order of the fleet JSON, so 0 is 0A1B2C000021 and 7 is
        // 0A1B2C000028.
        return sim.responder->Cameras()[camera].adminPassword;
    }

    // Members are destroyed in reverse order, so sim stops its servers before lab is torn down.
    test::LabNetwork lab;
    std::string cams, station;
    test::SimulatedFleet sim;
};

// A camera's line of a CSV answer, without its line end.
std::string CsvLineOf(const std::string& csv, const std::string& mac) {
    // Searching for the CRLF before the MAC matches only the start of a data row, never the header
    // or a field inside a row.
    const size_t at = csv.find("\r\n" + mac + ",");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the two characters of the CRLF. For the text "h\r\nAB,1\r\n" and the MAC "AB": at is
    // 1, start is 3, the next CRLF is at 7, and the result is "AB,1".
    const size_t start = at + 2;
    // On the last row with no line end, find returns npos and substr takes the rest of the text.
    return csv.substr(start, csv.find("\r\n", start) - start);
}

// Eight cameras in index order 0 to 7, one per case the test checks: Basic, Digest, a bad admin
// ID, TLS on port 443, the default-password page, a wrong old password, a 204 answer and an admin
// page that answers 500.
constexpr const char* kPasswordFleet = R"({"cameras": [
  {"mac": "0A1B2C000021", "model": "CAM-B", "name": "basic", "ip": "10.20.0.21",
   "netmask": "255.255.0.0", "adminId": "admin", "password": "oldpass1"},
  {"mac": "0A1B2C000022", "model": "CAM-D", "name": "digest", "ip": "10.20.0.22",
   "netmask": "255.255.0.0", "webMode": 2, "webHttpFlag": 1, "isAuth": "2",
   "adminId": "admin", "password": "oldpass2"},
  {"mac": "0A1B2C000023", "model": "CAM-S", "name": "typo", "ip": "10.20.0.23",
   "netmask": "255.255.0.0", "adminId": "admin", "password": "oldpass3"},
  {"mac": "0A1B2C000024", "model": "CAM-T", "name": "tls", "ip": "10.20.0.24",
   "netmask": "255.255.0.0", "webMode": 4, "webHttpFlag": 0, "webHttpsFlag": 1,
   "httpPort": 443, "adminId": "admin", "password": "oldpass4"},
  {"mac": "0A1B2C000025", "model": "CAM-R", "name": "factory", "ip": "10.20.0.25",
   "netmask": "255.255.0.0", "passwordRedirect": true, "adminId": "admin",
   "password": "oldpass5"},
  {"mac": "0A1B2C000026", "model": "CAM-W", "name": "wrongold", "ip": "10.20.0.26",
   "netmask": "255.255.0.0", "adminId": "admin", "password": "oldpass6"},
  {"mac": "0A1B2C000027", "model": "CAM-N", "name": "nocontent", "ip": "10.20.0.27",
   "netmask": "255.255.0.0", "passwordAnswer204": true, "adminId": "admin",
   "password": "oldpass7"},
  {"mac": "0A1B2C000028", "model": "CAM-U", "name": "unconfirmed", "ip": "10.20.0.28",
   "netmask": "255.255.0.0", "pageFaults": {"/admin/aindex.asp": {"status": 500}},
   "adminId": "admin", "password": "oldpass8"}
]})";

// The old password of every camera, but a wrong one for 0A1B2C000026 and an
// admin ID with a blank for 0A1B2C000023.
constexpr const char* kPasswordCredentials =
    "0A1B2C000021,admin,oldpass1\r\n"
    "0a:1b:2c:00:00:22,admin,\"oldpass2\"\r\n"
    "0A1B2C000023,\"ad min\",oldpass3\r\n"
    "0A1B2C000024,admin,oldpass4\r\n"
    "0A1B2C000025,admin,oldpass5\r\n"
    "0A1B2C000026,admin,notmypass\r\n"
    "0A1B2C000027,admin,oldpass7\r\n"
    "0A1B2C000028,admin,oldpass8\r\n";

// Three runs against the same fleet: one refused before any contact, one with a single 401 row,
// and one with OK rows that are confirmed or not.
TEST_F(SecurityLab, ChangesPasswordsOfEveryKindOfCamera) {
    sim.Start(lab, cams, kPasswordFleet);
    // The same credentials file, new password and single search pass are used by all three runs.
    const std::string common = "--credentials " + CredentialsFile(kPasswordCredentials) +
                               " --new " + Quoted(kNewPassword) + " --passes 1";

    // The third camera's admin ID is refused: no camera hears anything, not
    // even those listed before it.
    auto run = Cli("change-password --all " + common);
    // Status 2 marks input refused before any camera is contacted.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("camera 0A1B2C000023 (10.20.0.23): The admin ID may hold only letters"),
              std::string::npos)
        << run.err;
    // Zero requests, together with camera 0 keeping its password, shows the check runs for all
    // rows before the first request.
    EXPECT_EQ(RequestsSent(), 0u);
    EXPECT_EQ(Password(0), "oldpass1");

    // A wrong old password fails its row alone; the only failure is a 401: 7.
    run =
        Cli("change-password --mac 0A1B2C000021 --mac 0A1B2C000022 --mac 0A1B2C000024 "
            "--mac 0A1B2C000025 --mac 0A1B2C000026 --json " +
            common);
    EXPECT_EQ(run.status, 7) << run.err;
    // Rows are keyed by MAC, so each check below looks up its own camera.
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.out;
    for (const char* mac : {"0A1B2C000021", "0A1B2C000022", "0A1B2C000024", "0A1B2C000025"}) {
        EXPECT_EQ(rows[mac]["status"], "OK") << rows[mac];
        EXPECT_EQ(rows[mac]["confirmed"], true) << rows[mac];
    }
    EXPECT_EQ(rows["0A1B2C000026"]["status"], "Fail");
    EXPECT_EQ(rows["0A1B2C000026"]["confirmed"], false);
    // The detail of the failed row carries the HTTP status that refused the old password.
    EXPECT_NE(rows["0A1B2C000026"]["detail"].get<std::string>().find("401"), std::string::npos);
    // The progress line for the failed row goes to stderr while the JSON goes to stdout.
    EXPECT_NE(run.err.find("0A1B2C000026 (10.20.0.26): Fail"), std::string::npos) << run.err;
    // Stored byte for byte, the old password refused, the new one taken.
    for (size_t camera : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(Password(camera), kNewPassword) << camera;
    }
    // Index 5 is camera 26, whose old password did not match, so it keeps its stored password.
    EXPECT_EQ(Password(5), "oldpass6");
    const struct {
        const char* host;
        const char* options;
        const char* oldPassword;
    } cameras[] = {{"10.20.0.21", "--user admin", "oldpass1"},
                   {"10.20.0.22", "--user admin --auth digest", "oldpass2"},
                   {"10.20.0.24", "--user admin --tls --port 443", "oldpass4"},
                   {"10.20.0.25", "--user admin", "oldpass5"}};
    // Each camera is read with the same options as during the change: the new password must open
    // the page (0) and the old one must be refused (1).
    for (const auto& c : cameras) {
        EXPECT_EQ(GetAdminPage(c.host, c.options, kNewPassword), 0) << c.host;
        EXPECT_EQ(GetAdminPage(c.host, c.options, c.oldPassword), 1) << c.host;
    }
    // Index 4 is the camera with the default-password redirect.
    const auto factoryLog = sim.web->RequestLog(4);
    EXPECT_TRUE(std::any_of(factoryLog.begin(), factoryLog.end(), [](const auto& request) {
        // rfind with position 0 is a prefix test: the target must start with this path, whatever
        // its query holds.
        return request.target.rfind("/goform/NssChangeDefaultRootPassword?", 0) == 0 &&
               request.status == 200;
    }));

    // A 204 counts as taken; an admin page that cannot be read leaves its
    // camera OK but not confirmed: 8.
    run = Cli("change-password --mac 0A1B2C000027 --mac 0A1B2C000028 --csv " + common);
    // Status 8 marks a run where a password was taken but could not be confirmed by reading the
    // admin page.
    EXPECT_EQ(run.status, 8) << run.err;
    // The CSV answer must start with exactly this header and its CRLF.
    EXPECT_EQ(run.out.rfind("mac,ip,model,name,status,detail,confirmed\r\n", 0), 0u) << run.out;
    // The empty field between OK and true is the empty detail of a taken 204.
    EXPECT_EQ(CsvLineOf(run.out, "0A1B2C000027"),
              "0A1B2C000027,10.20.0.27,CAM-N,nocontent,OK,,true");
    const std::string unconfirmed = CsvLineOf(run.out, "0A1B2C000028");
    // The detail starts with "not confirmed: " followed by the cause, so only its prefix and the
    // final field are checked.
    EXPECT_EQ(unconfirmed.rfind("0A1B2C000028,10.20.0.28,CAM-U,unconfirmed,OK,not confirmed: ", 0),
              0u)
        << run.out;
    EXPECT_TRUE(unconfirmed.ends_with(",false")) << run.out;
    // The password is stored even though its row is unconfirmed.
    EXPECT_EQ(Password(6), kNewPassword);
    EXPECT_EQ(Password(7), kNewPassword);
}

// Two cameras share one password; the second has its web server down.
constexpr const char* kPortsFleet = R"({"cameras": [
  {"mac": "0A1B2C000031", "model": "CAM-P", "name": "ports", "ip": "10.20.0.31",
   "netmask": "255.255.0.0", "adminId": "admin", "password": "portpass1"},
  {"mac": "0A1B2C000032", "model": "CAM-X", "name": "down", "ip": "10.20.0.32",
   "netmask": "255.255.0.0", "webDown": true, "adminId": "admin", "password": "portpass1"}
]})";

TEST_F(SecurityLab, MovesWebPortsAndReadsThemBack) {
    sim.Start(lab, cams, kPortsFleet);

    // Port texts no camera could take are refused before the search.
    for (const char* port : {"ab", "00", "70000", "-1"}) {
        const auto run =
            Cli(std::string("set-web-ports --all --admin admin --password portpass1 --http-port ") +
                port + " --passes 1");
        EXPECT_EQ(run.status, 2) << port;
        EXPECT_NE(run.err.find("The HTTP port must be a number from 1 to 65535."),
                  std::string::npos)
            << port << "\n"
            << run.err;
    }
    // None of the refused runs reached a camera, since they stop before the search.
    EXPECT_EQ(RequestsSent(), 0u);

    // The password from the environment; the camera whose web server is down fails alone.
    auto run =
        Cli("set-web-ports --all --admin admin --http-port 8080 --https on --https-port 8443 "
            "--sha256 on --json --passes 1",
            "VISTREL_PASSWORD=portpass1");
    // Status 1 comes from the single Fail row of the camera whose web server is down.
    EXPECT_EQ(run.status, 1) << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows["0A1B2C000031"]["status"], "OK") << rows["0A1B2C000031"];
    EXPECT_EQ(rows["0A1B2C000031"]["httpPort"], 8080);
    EXPECT_EQ(rows["0A1B2C000031"]["httpsPort"], 8443);
    EXPECT_EQ(rows["0A1B2C000032"]["status"], "Fail") << rows["0A1B2C000032"];

    sim.web->Settle();
    // Reading the admin page on the new ports shows the moved HTTP port and the enabled HTTPS port
    // both answer.
    EXPECT_EQ(GetAdminPage("10.20.0.31", "--user admin --port 8080", "portpass1"), 0);
    EXPECT_EQ(GetAdminPage("10.20.0.31", "--user admin --tls --port 8443", "portpass1"), 0);
    // Status 4: after the move, nothing listens on the default port any more.
    EXPECT_EQ(GetAdminPage("10.20.0.31", "--user admin", "portpass1"), 4);

    // A fresh search reads the settings back through discovery, independent of the web pages used
    // to set them.
    run = Cli("search --json --passes 1");
    ASSERT_EQ(run.status, 0) << run.err;
    rows = test::RowsByMac(run.out);
    const auto& moved = rows["0A1B2C000031"];
    EXPECT_EQ(moved["httpPort"], 8080) << moved;
    EXPECT_EQ(moved["webHttpFlag"], 1) << moved;
    EXPECT_EQ(moved["webHttpsFlag"], 1) << moved;
    EXPECT_EQ(moved["webSha256Flag"], 1) << moved;
    // The camera whose change failed still reports SHA-256 off.
    EXPECT_EQ(rows["0A1B2C000032"]["webSha256Flag"], 0);
}

}  // namespace
}  // namespace vistrel
