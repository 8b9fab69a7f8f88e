// vistrel-cli firmware-version and upgrade against simulated cameras in their
// own namespace: both update page forms, recovery cameras, refused and broken
// pages, which pages each kind of camera is asked for, and whole upgrades on
// a scaled clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "cli_answers.h"
#include "fleet_web.h"
#include "frontend/app_texts.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "program_run.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

// The status text a version row carries: the CLI text UpdateConfirm filled with the web and
// firmware versions.
std::string VersionShown(const std::string& web, const std::string& firmware) {
    return FormatText(test::CliText("Nodaris", "UpdateConfirm"), {web, firmware});
}

// Each value is both a camera's index in kUpgradeFleet and its index in the simulator's request
// logs and camera list, so the order must match the fleet JSON.
enum Camera : size_t {
    kNormal,
    kBuildPage,
    kDigestTls,
    kFamilyB,
    kRecovery,
    kLeftRecovery,
    kRefused,
    kDropped,
    kNoUpdatePage,
    kUpdateMode,
    kUnknownType,
    kNoFile,
    kSlow1,
    kSlow2,
    kSlow3,
    kSlow4,
    kSlow5,
    kSlow6,
    kNeverBack,
    kNeverBackPolled
};

std::string Mac(Camera camera) {
    // Twelve hex digits plus the terminating NUL.
    char text[13];
    // The last byte is 0x61 plus the index, in upper case like the fleet: kNormal (0) gives
    // 0A1B2C000061 and kNeverBackPolled (19) gives 0A1B2C000074.
    std::snprintf(text, sizeof text, "0A1B2C0000%02X", 0x61 + static_cast<unsigned>(camera));
    return text;
}

// Every camera is IPv4-only (no IPv6 text), reached without the IPv4 switch;
// all but one take the simulator's default login.
constexpr const char* kUpgradeFleet = R"fleet({"cameras": [
  {"mac": "0A1B2C000061", "model": "KD-4410", "name": "normal", "ip": "10.20.0.61",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "webVersion": "2.10", "firmwareVersion": "2.10",
                "newFirmwareVersion": "2.20", "progressScript": [90]}},
  {"mac": "0A1B2C000062", "model": "KD-4410", "name": "build", "ip": "10.20.0.62",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "updatePage": "build", "firmwareVersion": "2.10"}},
  {"mac": "0A1B2C000063", "model": "KD-5510", "name": "digest", "ip": "10.20.0.63",
   "netmask": "255.255.0.0", "version": "3.01", "modelType": "p", "webMode": 4,
   "webHttpFlag": 0, "webHttpsFlag": 1, "httpPort": 443, "isAuth": "2",
   "firmware": {"family": "p", "digestCode": true, "firmwareVersion": "3.01"}},
  {"mac": "0A1B2C000064", "model": "KD-B", "name": "familyb", "ip": "10.20.0.64",
   "netmask": "255.255.0.0", "version": "1.20", "modelType": "p",
   "firmware": {"family": "b", "webVersion": "1.0.7", "firmwareVersion": "1.20"}},
  {"mac": "0A1B2C000065", "model": "KD-4410", "name": "recovery", "ip": "10.20.0.65",
   "netmask": "255.255.0.0", "version": "2.10(RC)", "modelType": "p",
   "firmware": {"family": "p", "mode": "recovery", "firmwareVersion": "2.10"}},
  {"mac": "0A1B2C000066", "model": "KD-4410", "name": "leftrecovery", "ip": "10.20.0.66",
   "netmask": "255.255.0.0", "version": "2.10(RC)", "modelType": "p",
   "firmware": {"family": "p", "mode": "normal", "firmwareVersion": "2.10"}},
  {"mac": "0A1B2C000067", "model": "KD-4410", "name": "refused", "ip": "10.20.0.67",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p", "password": "other",
   "firmware": {"family": "p"}},
  {"mac": "0A1B2C000068", "model": "KD-4410", "name": "dropped", "ip": "10.20.0.68",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "pageFaults": {"/asp-get/qvsvrinf.asp": {"dropAfterRequest": true}},
   "firmware": {"family": "p"}},
  {"mac": "0A1B2C000069", "model": "KD-4410", "name": "noupdatepage", "ip": "10.20.0.69",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "pageFaults": {"/admin/update.asp": {"missing": true}}, "firmware": {"family": "p"}},
  {"mac": "0A1B2C00006A", "model": "KD-E", "name": "updatemode", "ip": "10.20.0.70",
   "netmask": "255.255.0.0", "version": "3.00", "modelType": "e",
   "firmware": {"family": "e", "firmwareVersion": "3.00"}},
  {"mac": "0A1B2C00006B", "model": "KD-Z", "name": "unknowntype", "ip": "10.20.0.71",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "z", "webMode": 2,
   "webHttpFlag": 1, "firmware": {"family": "p"}},
  {"mac": "0A1B2C00006C", "model": "KD-J", "name": "nofile", "ip": "10.20.0.72",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "j",
   "firmware": {"family": "j"}},
  {"mac": "0A1B2C00006D", "model": "KD-4410", "name": "slow1", "ip": "10.20.0.73",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C00006E", "model": "KD-4410", "name": "slow2", "ip": "10.20.0.74",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C00006F", "model": "KD-4410", "name": "slow3", "ip": "10.20.0.75",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C000070", "model": "KD-4410", "name": "slow4", "ip": "10.20.0.76",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C000071", "model": "KD-4410", "name": "slow5", "ip": "10.20.0.77",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C000072", "model": "KD-4410", "name": "slow6", "ip": "10.20.0.78",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "uploadThrottleKBps": 24}},
  {"mac": "0A1B2C000073", "model": "KD-4410", "name": "neverback", "ip": "10.20.0.79",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "neverComesBack": true}},
  {"mac": "0A1B2C000074", "model": "KD-4410", "name": "neverback2", "ip": "10.20.0.80",
   "netmask": "255.255.0.0", "version": "2.10", "modelType": "p",
   "firmware": {"family": "p", "neverComesBack": true}}
]})fleet";

// Each test gets its own hosts, a firmware folder named after the process ID, and a fleet started
// before the test body runs.
class UpgradeLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("upcams");
        station = lab.AddHost("upstation");
        // Unlike the security lab, both ends share one /16 subnet, so the cameras are reached
        // directly.
        lab.Link(cams, "10.20.0.1/16", station, "10.20.0.2/16");
        // The process ID keeps the folders of runs in parallel apart.
        folder = fs::temp_directory_path() / ("vistrel-upgrade-lab-" + std::to_string(getpid()));
        // Clears any folder left by a run that did not reach TearDown.
        fs::remove_all(folder);
        fs::create_directories(folder / "firmware");
        // Three 4096-byte files: rf_af in 2.10 and 2.20 for the 'p' family and fw_e1 for the 'e'
        // family; no file matches the 'j' family.
        for (const char* name : {"rf_af_2.10.bin", "rf_af_2.20.bin", "fw_e1_3.10.bin"}) {
            std::ofstream(folder / "firmware" / name) << std::string(4096, 'f');
        }
        // The fleet starts after the files exist, and only when the lab is present.
        sim.Start(lab, cams, kUpgradeFleet);
    }
    void TearDown() override {
        // The servers stop before the folder is removed.
        sim.Stop();
        fs::remove_all(folder);
    }

    test::ProgramRun Cli(const std::string& command, std::initializer_list<Camera> cameras,
                         const std::string& options = {}) {
        // Every run uses one search pass, JSON output and the root/admin login; the camera
        // kRefused alone holds another password.
        std::string args = command + " --passes 1 --json --admin root --password admin";
        for (const Camera camera : cameras) {
            args += " --mac " + Mac(camera);
        }
        // The caller's options come last, after the MAC filters.
        return test::RunProgram("ip netns exec " + station + " env -u VISTREL_PASSWORD " +
                                VISTREL_CLI_PATH + " " + args + " " + options);
    }

    // A real upgrade from the firmware folder; the waits of the sequence are
    // scaled down, the simulator's restarts (2 s) are not: at 20 the five
    // minutes a camera has to come back are 15 s, room for a slow machine.
    test::ProgramRun Upgrade(std::initializer_list<Camera> cameras, const std::string& options = {},
                             int timeScale = 20) {
        // The folder holds the three firmware files; the log file is written beside them and
        // checked by the end-to-end test.
        return Cli("upgrade", cameras,
                   "--time-scale " + std::to_string(timeScale) + " --folder " +
                       (folder / "firmware").string() + " --log " +
                       (folder / "upgrade.log").string() + " " + options);
    }

    // The pages the camera was asked for, without their queries, in order.
    std::vector<std::string> PagesAsked(Camera camera) const {
        // The order of the log is kept, so tests can compare sequences as well as counts.
        std::vector<std::string> pages;
        for (const auto& entry : sim.web->RequestLog(camera)) {
            // Without a '?' find returns npos and substr keeps the whole target.
            pages.push_back(entry.target.substr(0, entry.target.find('?')));
        }
        return pages;
    }
    bool AskedOverTls(Camera camera) const {
        const auto log = sim.web->RequestLog(camera);
        // True if any single request to the camera came over TLS.
        return std::any_of(log.begin(), log.end(), [](const auto& e) { return e.tls; });
    }

    test::LabNetwork lab;
    std::string cams, station;
    fs::path folder;
    test::SimulatedFleet sim;
};

// Nine cameras in one run, each with a different reason to succeed or fail.
TEST_F(UpgradeLab, FirmwareVersionTellsEachCameraAndWhyNot) {
    const auto run = Cli("firmware-version", {kNormal, kBuildPage, kDigestTls, kFamilyB, kRecovery,
                                              kLeftRecovery, kRefused, kDropped, kNoUpdatePage});
    // Status 1 comes from the rows that could not be read.
    EXPECT_EQ(run.status, 1) << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 9u) << run.out << run.err;

    const auto& normal = rows[Mac(kNormal)];
    EXPECT_EQ(normal["status"], VersionShown("2.10", "2.10"));
    EXPECT_EQ(normal["mode"], "normal");
    EXPECT_EQ(normal["family"], "p");
    EXPECT_EQ(normal["components"], nlohmann::json::array({"rf_af"}));
    // Only the length of the product code is checked, 40 characters.
    EXPECT_EQ(normal["productCode"].get<std::string>().size(), 40u);
    // The versions are in the status; the progress line says them once.
    EXPECT_EQ(normal["detail"], "");
    EXPECT_NE(run.err.find(Mac(kNormal) + " (10.20.0.61): " + VersionShown("2.10", "2.10") + "\n"),
              std::string::npos)
        << run.err;

    const auto& build = rows[Mac(kBuildPage)];
    // The build page form gives a single version, so the web and firmware versions are the same.
    EXPECT_EQ(build["webVersion"], build["firmwareVersion"]) << build.dump();
    EXPECT_EQ(build["status"], VersionShown(build["webVersion"], build["firmwareVersion"]));

    EXPECT_EQ(rows[Mac(kDigestTls)]["status"], VersionShown("3.01", "3.01"));
    EXPECT_TRUE(AskedOverTls(kDigestTls));
    EXPECT_EQ(rows[Mac(kFamilyB)]["status"], VersionShown("1.0.7", "1.20"));

    // Listed in recovery mode: the camera's own version text, or NormalMode
    // when it has left recovery since the search.
    EXPECT_NE(rows[Mac(kRecovery)]["status"].get<std::string>().find("(RC)"), std::string::npos);
    EXPECT_EQ(rows[Mac(kRecovery)]["mode"], "recovery");
    EXPECT_EQ(rows[Mac(kLeftRecovery)]["status"], test::CliText("UpgradeDlg", "NormalMode"));
    EXPECT_EQ(rows[Mac(kLeftRecovery)]["mode"], "normal");

    EXPECT_EQ(rows[Mac(kRefused)]["status"], test::CliText("UpgradeDlg", "AuthFail"));
    EXPECT_EQ(rows[Mac(kDropped)]["status"], test::CliText("UpgradeDlg", "ConfigurationFail"));
    // Without the update page there is no product code to choose the scheme by.
    EXPECT_EQ(rows[Mac(kNoUpdatePage)]["status"], "PnCode Read Fail");

    // A recovery camera is asked with Basic and without the access page.
    const auto recoveryPages = PagesAsked(kRecovery);
    // The recovery camera must have skipped both the access page and the update page, so each
    // count is zero.
    EXPECT_EQ(std::count(recoveryPages.begin(), recoveryPages.end(), "/qvaccget.asp"), 0);
    EXPECT_EQ(std::count(recoveryPages.begin(), recoveryPages.end(), "/admin/update.asp"), 0);
}

// Five cameras checked against the firmware folder without uploading anything; only the pages each
// one is asked for are compared.
TEST_F(UpgradeLab, CheckOnlyDispatchesByModeAndChangesNothing) {
    const fs::path firmware = folder / "firmware";
    const auto run = Cli("upgrade", {kNormal, kRecovery, kUpdateMode, kUnknownType, kNoFile},
                         "--check-only --folder " + firmware.string());
    // Status 1 comes from the camera with no matching file.
    EXPECT_EQ(run.status, 1) << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.out << run.err;

    // Of rf_af 2.10 and 2.20, only the higher version is chosen.
    const nlohmann::json newestAf =
        nlohmann::json::array({{{"component", "rf_af"}, {"file", "rf_af_2.20.bin"}}});
    EXPECT_EQ(rows[Mac(kNormal)]["mode"], "normal");
    EXPECT_EQ(rows[Mac(kNormal)]["files"], newestAf);
    EXPECT_EQ(rows[Mac(kRecovery)]["mode"], "recovery");
    EXPECT_EQ(rows[Mac(kRecovery)]["files"], newestAf);
    EXPECT_EQ(rows[Mac(kUpdateMode)]["mode"], "update");
    // A camera in update mode takes the 'e' family file.
    EXPECT_EQ(rows[Mac(kUpdateMode)]["files"][0]["file"], "fw_e1_3.10.bin");
    EXPECT_EQ(rows[Mac(kUnknownType)]["mode"], "normal");
    EXPECT_EQ(rows[Mac(kUnknownType)]["files"], newestAf);
    // The 'j' family has no file in the folder, so its row carries the FileCheck text.
    EXPECT_EQ(rows[Mac(kNoFile)]["status"], test::CliText("UpgradeDlg", "FileCheck"));

    // The exact pages and their order for a normal check; no upload page appears, so nothing was
    // changed.
    const std::vector<std::string> normalPages = {"/qvaccget.asp", "/asp-get/qvsvrinf.asp",
                                                  "/admin/update.asp", "/version.js"};
    EXPECT_EQ(PagesAsked(kNormal), normalPages);
    EXPECT_EQ(PagesAsked(kUpdateMode), normalPages);
    // A recovery camera is asked only for its server info page.
    EXPECT_EQ(PagesAsked(kRecovery), std::vector<std::string>{"/asp-get/qvsvrinf.asp"});
    // A camera of unknown type is upgraded over plain HTTP even in a TLS web mode.
    EXPECT_EQ(PagesAsked(kUnknownType), normalPages);
    EXPECT_FALSE(AskedOverTls(kUnknownType));
}

TEST_F(UpgradeLab, UpgradesEachModeEndToEnd) {
    // One camera in each mode, upgraded with the default time scale of 20.
    const auto run = Upgrade({kNormal, kRecovery, kUpdateMode});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out << run.err;
    for (const Camera camera : {kNormal, kRecovery, kUpdateMode}) {
        const auto& row = rows[Mac(camera)];
        EXPECT_EQ(row["status"], test::CliText("UpgradeDlg", "UpgradeSuccess")) << row.dump();
        EXPECT_EQ(row["confirmed"], true) << row.dump();
        EXPECT_EQ(row["progress"], 100) << row.dump();
        // Each camera restarted exactly once during its upgrade.
        EXPECT_EQ(sim.responder->Camera(camera)->firmware.restarts, 1) << Mac(camera);
    }
    const auto& normal = rows[Mac(kNormal)];
    EXPECT_EQ(normal["mode"], "normal");
    EXPECT_EQ(normal["family"], "p");
    EXPECT_EQ(normal["files"][0]["file"], "rf_af_2.20.bin");
    EXPECT_EQ(normal["versionBefore"], "2.10");
    EXPECT_EQ(normal["versionAfter"], "2.20");
    EXPECT_GT(normal["seconds"].get<double>(), 0.0);
    EXPECT_EQ(rows[Mac(kRecovery)]["mode"], "recovery");
    EXPECT_EQ(rows[Mac(kUpdateMode)]["mode"], "update");

    // Upload, follow the progress page, restart, then look for the new version.
    const auto pages = PagesAsked(kNormal);
    // Gives the index of the first request for the page, or pages.size() when it was never asked,
    // so a missing page makes the order checks below fail.
    const auto at = [&pages](const std::string& page) {
        return std::find(pages.begin(), pages.end(), page) - pages.begin();
    };
    const auto upload = at("/goform/admin/fileUpload");
    const auto progress = at("/asp-get/qv_upgrade_state.asp");
    const auto reboot = at("/cgi-bin/admin/qvreboot.cgi");
    EXPECT_LT(upload, progress);
    EXPECT_LT(progress, reboot);
    // Proves the reboot page was actually asked, not just absent.
    ASSERT_LT(reboot, static_cast<std::ptrdiff_t>(pages.size()));
    // The version read after the restart is the last request to the camera.
    EXPECT_EQ(pages.back(), "/asp-get/qvsvrinf.asp");
    EXPECT_GT(fs::file_size(folder / "upgrade.log"), 0u);
}

// Six cameras with uploads throttled to 24 KBps, so their uploads run long enough to overlap.
TEST_F(UpgradeLab, AtMostFiveNormalUploadsAtOnce) {
    const std::initializer_list<Camera> six = {kSlow1, kSlow2, kSlow3, kSlow4, kSlow5, kSlow6};
    const auto run = Upgrade(six);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 6u) << run.out << run.err;
    for (const Camera camera : six) {
        EXPECT_EQ(rows[Mac(camera)]["status"], test::CliText("UpgradeDlg", "UpgradeSuccess"));
    }
    // Slow uploads overlap: the gate is full, never over.
    EXPECT_EQ(sim.web->Uploads().Max(), 5u);
}

TEST_F(UpgradeLab, CameraThatNeverComesBackIsUnconfirmed) {
    // With the settings cleared a 'p' camera goes straight from its restart
    // to the confirmation; --yes lets the switch through.
    // A shorter clock: the camera is looked for during the whole confirmation limit.
    const auto run = Upgrade({kNeverBack}, "--clearcfg --yes", 300);
    // Status 8: the upload succeeded but the camera was never seen again.
    EXPECT_EQ(run.status, 8) << run.out << run.err;
    auto rows = test::RowsByMac(run.out);
    const auto& row = rows[Mac(kNeverBack)];
    EXPECT_EQ(row["status"], test::CliText("UpgradeDlg", "UpgradeSuccessButRebootFail"))
        << run.out << run.err;
    EXPECT_EQ(row["confirmed"], false);
    // No version could be read after the restart, so versionAfter stays empty.
    EXPECT_EQ(row["versionAfter"], "") << run.out;
    EXPECT_EQ(row["detail"], "") << "nothing left from the transfer";

    // Without the switch the progress is polled after the restart: the
    // silence hands the camera to the confirmation, not to a failed poll.
    const auto polled = Upgrade({kNeverBackPolled}, "", 300);
    EXPECT_EQ(polled.status, 8) << polled.out << polled.err;
    EXPECT_EQ(test::RowsByMac(polled.out)[Mac(kNeverBackPolled)]["status"],
              test::CliText("UpgradeDlg", "UpgradeSuccessButRebootFail"))
        << polled.out;
}

TEST_F(UpgradeLab, SettingsSwitchesNeedConfirmation) {
    // Each switch that touches the settings is refused with status 2 and a hint naming --yes.
    for (const char* option : {"--clearcfg", "--nconfsave"}) {
        const auto run = Upgrade({kNormal}, option);
        EXPECT_EQ(run.status, 2) << option << run.err;
        EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
    }
    // The log stays empty over both runs, so the refusal happens before any request.
    EXPECT_TRUE(sim.web->RequestLog(kNormal).empty());
}

}  // namespace
}  // namespace vistrel
