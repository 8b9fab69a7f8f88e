// vistrel-cli config-extract, config-apply and send-cgi against simulated
// cameras in their own namespace: a set saved from one camera and copied
// onto another of its model, Basic, Digest and TLS cameras, uploads the
// camera refuses, a model text that would be a shell command, a backup
// folder that cannot be written, and a typed request sent byte for byte.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera_config.h"
#include "camera_fleet.h"
#include "cli_answers.h"
#include "config/config_files.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "program_run.h"
#include "simulated_fleet.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fleet's cameras by their place in it.
enum Camera : size_t {
    kX,
    kY,
    kDigest,
    kTls,
    kWriteFails,
    kWrongSize,
    kNoSet,
    kInjected,
    kRestartFails,
    kRestartFailsToo,
    kTlsOnPlainPort
};

const char* const kMacs[] = {"0A1B2C000041", "0A1B2C000042", "0A1B2C000043", "0A1B2C000044",
                             "0A1B2C000045", "0A1B2C000046", "0A1B2C000047", "0A1B2C000048",
                             "0A1B2C000049", "0A1B2C00004A", "0A1B2C00004B"};

constexpr const char* kIpFilterOfX = "IPFILTER_ENABLE=1\nALLOW=10.20.0.0/16\n";

// X and Y share model CAM-A (and so its model code); Y is TLS and Digest.
// CAM-N has no saved set when the restore runs; "A;reboot" would run as a
// command inside a move if it were trusted.
constexpr const char* kConfigFleet = R"({"cameras": [
  {"mac": "0A1B2C000041", "model": "CAM-A", "name": "x", "ip": "10.20.0.41",
   "netmask": "255.255.0.0", "version": "4.30.1", "adminId": "admin", "password": "pass41",
   "ports": [{"name": "gate", "quality": 5, "imgSize": 3, "frameRate": 15, "osdTimeStamp": 0,
              "mdEnable": 1, "mdSens": -100, "codecType": 2, "gopValue": 60, "cbrValue": 4096,
              "videoFormat": 1, "audioInstalled": 1},
             {"name": "yard", "quality": 4, "imgSize": 1, "frameRate": 10, "codecType": 3,
              "osdTimeStamp": 1, "videoFormat": 2, "cbrValue": 512, "moduleId": 1}]},
  {"mac": "0A1B2C000042", "model": "CAM-A", "name": "y", "ip": "10.20.0.42",
   "netmask": "255.255.0.0", "version": "4.30.1", "webMode": 4, "webHttpFlag": 0,
   "webHttpsFlag": 1, "httpPort": 443, "isAuth": "2", "adminId": "admin", "password": "pass42"},
  {"mac": "0A1B2C000043", "model": "CAM-D", "name": "digest", "ip": "10.20.0.43",
   "netmask": "255.255.0.0", "version": "4.30.1", "webMode": 2, "webHttpFlag": 1,
   "isAuth": "2", "adminId": "admin", "password": "pass43"},
  {"mac": "0A1B2C000044", "model": "CAM-S", "name": "tls", "ip": "10.20.0.44",
   "netmask": "255.255.0.0", "version": "4.30.1", "webMode": 4, "webHttpFlag": 0,
   "webHttpsFlag": 1, "httpPort": 443, "adminId": "admin", "password": "pass44"},
  {"mac": "0A1B2C000045", "model": "CAM-A", "name": "writefails", "ip": "10.20.0.45",
   "netmask": "255.255.0.0", "version": "4.30.1", "uploadFault": "writeFailed",
   "adminId": "admin", "password": "pass45"},
  {"mac": "0A1B2C000046", "model": "CAM-A", "name": "wrongsize", "ip": "10.20.0.46",
   "netmask": "255.255.0.0", "version": "4.30.1", "uploadFault": "wrongSize",
   "adminId": "admin", "password": "pass46"},
  {"mac": "0A1B2C000047", "model": "CAM-N", "name": "noset", "ip": "10.20.0.47",
   "netmask": "255.255.0.0", "version": "4.30.1", "adminId": "admin", "password": "pass47"},
  {"mac": "0A1B2C000048", "model": "A;reboot", "name": "injected", "ip": "10.20.0.48",
   "netmask": "255.255.0.0", "version": "4.30.1", "adminId": "admin", "password": "pass48"},
  {"mac": "0A1B2C000049", "model": "CAM-A", "name": "restartfails", "ip": "10.20.0.49",
   "netmask": "255.255.0.0", "version": "4.30.1", "ipFilterRestartFails": true,
   "adminId": "admin", "password": "pass49"},
  {"mac": "0A1B2C00004A", "model": "CAM-A", "name": "restartfailstoo", "ip": "10.20.0.50",
   "netmask": "255.255.0.0", "version": "4.30.1", "ipFilterRestartFails": true,
   "adminId": "admin", "password": "pass4A"},
  {"mac": "0A1B2C00004B", "model": "CAM-P", "name": "plainport", "ip": "10.20.0.51",
   "netmask": "255.255.0.0", "version": "4.30.1", "webMode": 4, "webHttpFlag": 1,
   "webHttpsFlag": 1, "httpsPort": 443, "adminId": "admin", "password": "pass4B"}
]})";

// The port settings a restore sends: no name or module id, and the motion
// detection values for the first port only.
struct SentSettings {
    int audioInstalled, quality, imgSize, frameRate, osdTimeStamp, codecType, gopValue, cbrValue,
        videoFormat, mdEnable, mdSens;
    bool operator==(const SentSettings&) const = default;
};

std::vector<SentSettings> Sent(const std::vector<camsim::SimPort>& ports) {
    std::vector<SentSettings> sent;
    for (const camsim::SimPort& p : ports) {
        const bool first = sent.empty();
        sent.push_back({p.audioInstalled, p.quality, p.imgSize, p.frameRate, p.osdTimeStamp,
                        p.codecType, p.gopValue, p.cbrValue, p.videoFormat, first ? p.mdEnable : 0,
                        first ? p.mdSens : 0});
    }
    return sent;
}

// A folder nobody may write to, root included: a read-only bind mount in the
// lab's own mount namespace for root, the mode bits for anyone else.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
        if (geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
            return;
        }
        mounted_ = mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        active_ = mounted_ && mount(nullptr, folder_.c_str(), nullptr,
                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        } else {
            fs::permissions(folder_, fs::perms::owner_all);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Active() const { return active_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
    bool active_ = false;
};

class ConfigLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("cfgcams");
        station = lab.AddHost("cfgstation");
        // The cameras are on another subnet, reached on the link itself.
        lab.LinkRouted(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        folder = fs::temp_directory_path() /
                 ("vistrel-config-lab-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Each camera's password is "pass" and the last two digits of its MAC.
        std::string credentials = "mac,admin,password\n";
        for (const std::string mac : kMacs) {
            credentials += mac + ",admin,pass" + mac.substr(10) + "\n";
        }
        std::ofstream(folder / "credentials.csv") << credentials;
        sim.Start(lab, cams, kConfigFleet);
        sim.responder->UpdateCamera(kX, [](camsim::SimCamera& camera) {
            camera.config.files[camsim::kIpFilterFilePath] = kIpFilterOfX;
        });
    }
    void TearDown() override {
        sim.Stop();
        fs::remove_all(folder);
    }

    // vistrel-cli in the workstation's namespace, the cameras chosen by place.
    test::ProgramRun Cli(const std::string& command, std::initializer_list<Camera> cameras,
                         const std::string& options) {
        std::string args =
            command + " --passes 1 --json --credentials " + (folder / "credentials.csv").string();
        for (const Camera camera : cameras) {
            args += std::string(" --mac ") + kMacs[camera];
        }
        return test::RunProgram("ip netns exec " + station + " env -u VISTREL_PASSWORD " +
                                VISTREL_CLI_PATH + " " + args + " " + options);
    }

    camsim::ConfigState Config(Camera camera) const {
        return sim.responder->Camera(camera)->config;
    }
    std::string ControlFile(Camera camera) const {
        const camsim::ConfigState config = Config(camera);
        return config.files.at(camsim::ControlFilePath(config.modelCode));
    }
    std::string IpFilter(Camera camera) const {
        return Config(camera).files.at(camsim::kIpFilterFilePath);
    }

    test::LabNetwork lab;
    std::string cams, station;
    fs::path folder;
    test::SimulatedFleet sim;
};

TEST_F(ConfigLab, SavesASetFromOneCameraAndCopiesItOntoAnotherOfItsModel) {
    const fs::path sets = folder / "sets";
    // CAM-N's folder holds an older set and cannot be written.
    const fs::path setOfN = sets / "CAM-N";
    fs::create_directories(setOfN);
    std::ofstream(setOfN / "CAM-N.bin") << "old header";
    std::ofstream(setOfN / "CAM-N_cfg.bin") << "old control file";
    test::ProgramRun run;
    {
        const ReadOnlyFolder readOnly(setOfN);
        ASSERT_TRUE(readOnly.Active()) << "cannot make " << setOfN << " read-only";
        run = Cli("config-extract", {kX, kDigest, kTls, kNoSet, kInjected, kTlsOnPlainPort},
                  "--ipfilter --folder " + sets.string());
    }
    EXPECT_EQ(run.status, 1) << run.err;
    auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 6u) << run.out << run.err;
    const std::string saved = test::CliText("ExtractionDlg", "ExtractionEnd");
    for (const Camera camera : {kX, kDigest, kTls}) {
        EXPECT_EQ(rows[kMacs[camera]]["status"], saved) << rows[kMacs[camera]];
    }
    const fs::path setOfA = sets / "CAM-A";
    EXPECT_EQ(rows[kMacs[kX]]["files"], (nlohmann::json{(setOfA / "CAM-A_cfg.bin").string(),
                                                        (setOfA / "syipfilter.conf").string(),
                                                        (setOfA / "CAM-A.bin").string()}))
        << rows[kMacs[kX]];
    EXPECT_EQ(ReadAll(setOfA / "CAM-A_cfg.bin"), ControlFile(kX));
    EXPECT_EQ(ReadAll(setOfA / "syipfilter.conf"), kIpFilterOfX);

    const nlohmann::json& unwritable = rows[kMacs[kNoSet]];
    EXPECT_EQ(unwritable["status"], test::CliText("ExtractionDlg", "ExtractionFail")) << unwritable;
    EXPECT_NE(unwritable["detail"].get<std::string>().find(setOfN.string()), std::string::npos)
        << unwritable;
    EXPECT_EQ(unwritable["files"], nlohmann::json::array());
    EXPECT_EQ(ReadAll(setOfN / "CAM-N.bin"), "old header");
    EXPECT_EQ(ReadAll(setOfN / "CAM-N_cfg.bin"), "old control file");
    EXPECT_EQ(std::distance(fs::directory_iterator(setOfN), fs::directory_iterator()), 2);

    // A secure camera that keeps plain HTTP on is still asked over TLS by the
    // backup, on its plain port, for every request of the row: none of them
    // reaches it as a plain request, and nothing is saved.
    const nlohmann::json& plainPort = rows[kMacs[kTlsOnPlainPort]];
    EXPECT_EQ(plainPort["status"], test::CliText("ExtractionDlg", "ExtractionFail")) << plainPort;
    EXPECT_NE(plainPort["detail"].get<std::string>().find("TLS"), std::string::npos) << plainPort;
    EXPECT_TRUE(sim.web->RequestLog(kTlsOnPlainPort).empty());
    EXPECT_FALSE(fs::exists(sets / "CAM-P"));

    // A model text that is no file name is never a folder, nor asked for anything.
    EXPECT_EQ(rows[kMacs[kInjected]]["status"], test::CliText("ExtractionDlg", "NotSupportModel"));
    EXPECT_TRUE(sim.web->RequestLog(kInjected).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(sets), fs::directory_iterator()), 4);

    // The restore from the folder of A's set alone.
    const fs::path log = folder / "apply.log";
    const size_t heardByNoSet = sim.web->RequestLog(kNoSet).size();
    run = Cli("config-apply", {kY, kWriteFails, kWrongSize, kNoSet, kInjected},
              "--ipfilter --folder " + setOfA.string() + " --log " + log.string());
    EXPECT_EQ(run.status, 1) << run.err;
    rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.out << run.err;
    EXPECT_EQ(rows[kMacs[kY]]["status"], test::CliText("ApplyDlg", "Success")) << rows[kMacs[kY]];
    EXPECT_EQ(rows[kMacs[kY]]["set"], setOfA.string());
    const camsim::ConfigState y = Config(kY);
    const camsim::ConfigState x = Config(kX);
    EXPECT_EQ(Sent(y.ports), Sent(x.ports));
    EXPECT_EQ(ControlFile(kY), ControlFile(kX));
    EXPECT_EQ(y.appliedControlFile, ControlFile(kX));
    EXPECT_EQ(IpFilter(kY), kIpFilterOfX);
    EXPECT_EQ(y.ipFilterRestarts, 1);

    // The camera takes the file but fails to write it, or stores a size other
    // than sent: nothing is moved into place.
    for (const Camera camera : {kWriteFails, kWrongSize}) {
        EXPECT_EQ(rows[kMacs[camera]]["status"], test::CliText("ApplyDlg", "TransferFileFail"))
            << rows[kMacs[camera]];
        EXPECT_TRUE(Config(camera).commands.empty()) << kMacs[camera];
        EXPECT_NE(ControlFile(camera), ControlFile(kX)) << kMacs[camera];
    }
    const std::string trace = ReadAll(log);
    EXPECT_NE(trace.find("CheckServerWriteFile Error \r\n"), std::string::npos) << trace;
    const std::string size = std::to_string(ControlFile(kX).size());
    EXPECT_NE(trace.find("UpLoad File Size Check =  (Local File Size)" + size +
                         " : (Upload File Size)" + std::to_string(ControlFile(kX).size() + 1) +
                         " \r\nCheckUploadFileSize Error \r\n"),
              std::string::npos)
        << trace;

    // Without a set of its model a camera hears nothing; the model text that
    // would run as a command never reaches the command page.
    for (const Camera camera : {kNoSet, kInjected}) {
        EXPECT_EQ(rows[kMacs[camera]]["status"], test::CliText("ApplyDlg", "NoData"))
            << rows[kMacs[camera]];
        EXPECT_TRUE(Config(camera).commands.empty()) << kMacs[camera];
    }
    EXPECT_EQ(sim.web->RequestLog(kNoSet).size(), heardByNoSet);
    EXPECT_TRUE(sim.web->RequestLog(kInjected).empty());
}

TEST_F(ConfigLab, AnIpFilterRestartFailureEndsTheRestore) {
    ConfigSet set;
    set.header = {"CAM-A", {CamModuleInfo{0, 0, "gate"}}, Config(kX).modelCode, 7};
    set.controlFile = "control";
    std::string error;
    ASSERT_TRUE(WriteConfigSet(folder / "sets", set, error)) << error;

    // Whichever camera the list shows first ends the run; the other is not contacted.
    const auto run =
        Cli("config-apply", {kRestartFails, kRestartFailsToo},
            "--folder " + (folder / "sets").string() + " --log " + (folder / "apply.log").string());
    EXPECT_EQ(run.status, 1) << run.err;
    const auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out << run.err;
    const bool firstEnded = rows.at(kMacs[kRestartFails])["status"] != "Not attempted";
    const Camera ended = firstEnded ? kRestartFails : kRestartFailsToo;
    const Camera notReached = firstEnded ? kRestartFailsToo : kRestartFails;
    EXPECT_EQ(rows.at(kMacs[ended])["status"], test::CliText("ApplyDlg", "IpFilterApplyFail"))
        << run.out;
    EXPECT_EQ(rows.at(kMacs[notReached])["status"], "Not attempted") << run.out;
    EXPECT_EQ(Config(ended).appliedControlFile, "control");
    EXPECT_TRUE(sim.web->RequestLog(notReached).empty());
}

TEST_F(ConfigLab, SendsTheTypedRequestByteForByte) {
    const std::string path = "/admin/aindex.asp?Note=two%20words&Quote=%22";
    auto run = Cli("send-cgi", {kX, kY, kDigest}, "--path '" + path + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = test::RowsByMac(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out << run.err;
    for (const Camera camera : {kX, kY, kDigest}) {
        EXPECT_EQ(rows.at(kMacs[camera])["status"], test::CliText("SendCgiDlg", "OK"));
        EXPECT_EQ(rows.at(kMacs[camera])["httpStatus"], 200);
        const auto log = sim.web->RequestLog(camera);
        // Over TLS where the camera's web mode asks for it.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const camsim::CamWebLogEntry& request) {
            return request.target == path && request.status == 200 && request.tls == (camera == kY);
        })) << kMacs[camera];
    }

    // A pasted line end would add a header line: nothing is sent.
    size_t before = 0;
    for (size_t camera = 0; camera < std::size(kMacs); ++camera) {
        before += sim.web->RequestLog(camera).size();
    }
    run = Cli("send-cgi", {kX, kY, kDigest}, "--path '/admin/aindex.asp\r\nX-Extra: 1'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    size_t after = 0;
    for (size_t camera = 0; camera < std::size(kMacs); ++camera) {
        after += sim.web->RequestLog(camera).size();
    }
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vistrel
