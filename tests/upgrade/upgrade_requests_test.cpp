// The request catalogue against a simulated camera on loopback: the exact
// request targets, the authentication each rule picks, how answers are
// judged, the progress pages' counter and the firmware upload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "scripted_upgrade_camera.h"
#include "upgrade/upgrade_requests.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebFault;
using camsim::CamWebRequest;
using test::ProductCode;
using test::ScriptedUpgradeCamera;

// The prefix of every camera system-command target. The command text, with its options, follows
// it.
const std::string kCmd = "/cgi-bin/admin/qvdosyscmd.cgi?Command=";

using Operation = std::function<RequestResult(UpgradeSession&)>;

// A request label for failure messages, paired with the call that sends that request through a
// session.
struct Named {
    const char* name;
    Operation run;
};

// Every request of the catalogue but the upload.
std::vector<Named> AllRequests() {
    // The order matches the expected targets in EveryRequestGoesOutAsWritten. Each name must also
    // be a key of the map in AnswersAreJudgedPerRequest, because there it is looked up with at(),
    // which throws for a missing key.
    return {
        {"PostUpdateScript",
         [](UpgradeSession& s) { return s.RunCameraCommand(kPostUpdateScript); }},
        {"WebUpdateScript", [](UpgradeSession& s) { return s.RunCameraCommand(kWebUpdateScript); }},
        {"StopWebServer", [](UpgradeSession& s) { return s.RunCameraCommand(kStopWebServer); }},
        {"ClearUpdateState",
         [](UpgradeSession& s) { return s.RunCameraCommand(kClearUpdateState); }},
        {"RemovePackages", [](UpgradeSession& s) { return s.RunCameraCommand(kRemovePackages); }},
        {"RemoveUpdateLeftovers",
         [](UpgradeSession& s) { return s.RunCameraCommand(kRemoveUpdateLeftovers); }},
        {"RemoveSnmpFiles", [](UpgradeSession& s) { return s.RunCameraCommand(kRemoveSnmpFiles); }},
        {"RemoveSnmpData", [](UpgradeSession& s) { return s.RunCameraCommand(kRemoveSnmpData); }},
        {"RemoveWebPackage",
         [](UpgradeSession& s) { return s.RunCameraCommand(kRemoveWebPackage); }},
        {"SaveSettings", [](UpgradeSession& s) { return s.RunCameraCommand(kSaveSettings); }},
        {"ClearSettings", [](UpgradeSession& s) { return s.RunCameraCommand(kClearSettings); }},
        {"SaveNetworkSettings",
         [](UpgradeSession& s) { return s.RunCameraCommand(kSaveNetworkSettings); }},
        {"RequestReboot", [](UpgradeSession& s) { return s.RequestReboot(); }},
        {"RecoverFirmwareA",
         [](UpgradeSession& s) { return s.RecoverFirmware(RecoveryKind::kA, "rf_af_2.20.bin"); }},
        {"RecoverFirmwareG",
         [](UpgradeSession& s) { return s.RecoverFirmware(RecoveryKind::kG, "rf_tg_1.bin"); }},
        {"RecoverFirmwareH",
         [](UpgradeSession& s) { return s.RecoverFirmware(RecoveryKind::kH, "rf_ga.bin"); }},
        {"ChangeFlash", [](UpgradeSession& s) { return s.ChangeFlash('p', "RepoFile", "a.bin"); }},
        {"ChangeFlash2", [](UpgradeSession& s) { return s.ChangeFlash('g', "RepoFile", "b.gz"); }},
        {"WriteLocalFlash", [](UpgradeSession& s) { return s.WriteLocalFlash(); }},
        {"StopStreaming", [](UpgradeSession& s) { return s.StopStreaming(); }},
        {"EnterUpdateMode", [](UpgradeSession& s) { return s.EnterUpdateMode(); }},
        {"PollUpdateStatus",
         [](UpgradeSession& s) {
             // A counter of 0 makes the first poll ask for the first progress page (see
             // ProgressPollsFollowThePageCounter).
             int counter = 0;
             std::string value;
             return s.PollUpdateStatus(counter, value);
         }},
        {"PollUpgradeProgress",
         [](UpgradeSession& s) {
             int counter = 0;
             std::string value;
             return s.PollUpgradeProgress(counter, false, value);
         }},
        {"PollUpgradeProgressQuiet",
         [](UpgradeSession& s) {
             int counter = 0;
             std::string value;
             return s.PollUpgradeProgress(counter, true, value);
         }},
        {"CheckUpgradeReboot", [](UpgradeSession& s) { return s.CheckUpgradeReboot(); }},
        {"PollRecoverState",
         [](UpgradeSession& s) {
             std::string value;
             return s.PollRecoverState(value);
         }},
    };
}

// The parameter chooses TLS (true) or plain HTTP (false). The simulated camera accepts Basic
// authentication only.
class Catalogue : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ASSERT_TRUE(camera_.started); }

    // Builds a session logging in with password "admin" for the given user, then applies the probe
    // answers and the product code. The default product code keeps Basic on every transport, as
    // ProductCodeRuleDependsOnTls shows.
    UpgradeSession Session(const std::string& isLimit = "", const std::string& isAuth = "",
                           const std::string& productCode = ProductCode('p', '0'),
                           const std::string& user = "admin") {
        UpgradeSession session(camera_.Cgi(), user, "admin", false, context_, log_);
        session.SetProbe(isLimit, isAuth);
        session.SetProductCode(productCode);
        return session;
    }

    // Members are initialised in declaration order, so camera_ and cancel_ already exist when
    // context_ is built from them.
    ScriptedUpgradeCamera camera_{GetParam(), CamWebAuth::kBasic};
    CancelToken cancel_;
    AccessContext context_ = camera_.Access().ContextFor(cancel_);
    // This stays null in Catalogue tests. FirmwareUpload::SetUp fills it before any session is
    // made.
    std::shared_ptr<UpgradeLog> log_;
};

// With the probe answers "0" and "1", every request leaves once, with Basic authentication, and
// its blanks are not escaped.
TEST_P(Catalogue, EveryRequestGoesOutAsWritten) {
    const std::vector<std::string> expected = {
        kCmd + "/usr/sbin/qvupdatepost.sh&QvMkChg=YES&QvCgiVer=0x0001",
        kCmd + "/usr/sbin/r4qvupdate4web.sh&QvMkChg=YES&QvCgiVer=0x0001",
        kCmd + "/bin/kill `/sbin/pidof hellowebs`&Pause=3&QvCgiVer=0x0001",
        kCmd + "/opt/nss/bin/clear_qv_up.sh&QvCgiVer=0x0001",
        kCmd + "rm -rf /ri.tar.gz /si.tar.gz /wi.tar.gz /ci.tar.gz /fes.tar.gz&QvCgiVer=0x0001",
        kCmd +
            "rm -rf /qvupdate.log /qvupdate_done /uploadfile /a_ker* /a_rfs* /a_sys* "
            "/a_web*&QvCgiVer=0x0001",
        kCmd + "rm -rf /libnetsnmp* /mibs /notify_run&QvCgiVer=0x0001",
        kCmd + "rm -rf /usr/local/share/snmp;rm -rf /lib/*snmp* /opt/nss/bin/snmp*&QvCgiVer=0x0001",
        kCmd + "rm /web/SmartPackage.cab&QvCgiVer=0x0001",
        kCmd + "/usr/sbin/savecfg&Pause=3&QvCgiVer=0x0001",
        kCmd + "/usr/sbin/clearcfg&Pause=3&QvCgiVer=0x0001",
        kCmd + "/usr/sbin/nconfsave&Pause=3&QvCgiVer=0x0001",
        "/cgi-bin/admin/qvreboot.cgi?Reboot=yes&QvMkChg=YES&QvCgiVer=0x0001",
        "/cgi-bin/admin/recover_firmware_reva.cgi?UploadFile=/rf_af_2.20.bin",
        "/cgi-bin/admin/recover_firmware_revg.cgi?UploadFile=/rf_tg_1.bin",
        "/cgi-bin/admin/recover_firmware_revh.cgi?UploadFile=/rf_ga.bin",
        "/goform/admin/chgFlash?Target=RepoFile&FilePath=/a.bin&QvMkChg=YES&CgiVer=0x0001",
        "/goform/admin/chgFlash2?Target=RepoFile&FilePath=/b.gz&QvMkChg=YES&CgiVer=0x0001",
        "/cgi-bin/admin/CallWriteLocalFlash.cgi",
        "/cgi-bin/admin/StopH264.cgi?StopH264=1",
        "/cgi-bin/admin/SetUpdateMode.cgi?Jig=1",
        "/asp-get/qvupdatepost.asp",
        "/asp-get/qv_upgrade_state.asp",
        "/asp-get/qv_upgrade_state.asp",
        "/admin/upgreboot.asp",
        "/asp-get/qvrcstate.asp",
    };
    const auto catalogue = AllRequests();
    ASSERT_EQ(catalogue.size(), expected.size());
    UpgradeSession session = Session("0", "1");
    for (size_t i = 0; i < catalogue.size(); ++i) {
        // Targets and Schemes are read as of the last Mark, so each request is checked on its own.
        camera_.Mark();
        catalogue[i].run(session);
        EXPECT_EQ(camera_.Targets(), std::vector<std::string>{expected[i]}) << catalogue[i].name;
        EXPECT_EQ(camera_.Schemes(), std::vector<std::string>{"Basic"}) << catalogue[i].name;
    }
}

// Each request under a refusing camera, a camera without the page, and no
// camera at all: {ok, status} for -1, -3 and -2.
TEST_P(Catalogue, AnswersAreJudgedPerRequest) {
    // The expected result of one request in each of the three conditions, in the order the
    // conditions are tested below.
    struct Judged {
        RequestResult refused, missing, silent;
    };
    const RequestResult ok{true, ""};
    const RequestResult fail{false, ""};
    const RequestResult auth{false, "AuthFail"};
    const RequestResult config{false, "ConfigurationFail"};
    const RequestResult reboot{false, "UpgradeSuccessButRebootFail"};
    const std::map<std::string, Judged> expected = {
        {"PostUpdateScript", {auth, ok, reboot}},    {"WebUpdateScript", {auth, ok, reboot}},
        {"StopWebServer", {fail, fail, fail}},       {"ClearUpdateState", {fail, fail, fail}},
        {"RemovePackages", {fail, fail, fail}},      {"RemoveUpdateLeftovers", {fail, fail, fail}},
        {"RemoveSnmpFiles", {fail, fail, fail}},     {"RemoveSnmpData", {fail, fail, fail}},
        {"RemoveWebPackage", {fail, fail, fail}},    {"SaveSettings", {fail, fail, fail}},
        {"ClearSettings", {fail, fail, fail}},       {"SaveNetworkSettings", {fail, fail, fail}},
        {"RequestReboot", {auth, ok, reboot}},       {"RecoverFirmwareA", {auth, ok, reboot}},
        {"RecoverFirmwareG", {auth, ok, reboot}},    {"RecoverFirmwareH", {auth, ok, reboot}},
        {"ChangeFlash", {fail, fail, fail}},         {"ChangeFlash2", {fail, fail, fail}},
        {"WriteLocalFlash", {fail, fail, fail}},     {"StopStreaming", {auth, ok, config}},
        {"EnterUpdateMode", {auth, ok, config}},     {"PollUpdateStatus", {auth, ok, config}},
        {"PollUpgradeProgress", {auth, ok, config}}, {"PollUpgradeProgressQuiet", {auth, ok, fail}},
        {"CheckUpgradeReboot", {auth, ok, config}},  {"PollRecoverState", {auth, ok, config}},
    };
    // Each condition gets a fresh session that runs the whole catalogue in order. The pick
    // function chooses the column of the expected results that applies.
    const auto check = [&](const char* condition, auto pick) {
        UpgradeSession session = Session("0", "1");
        for (const Named& request : AllRequests()) {
            const RequestResult result = request.run(session);
            const RequestResult& want = pick(expected.at(request.name));
            EXPECT_EQ(result.ok, want.ok) << request.name << " " << condition;
            EXPECT_EQ(result.statusKey, want.statusKey) << request.name << " " << condition;
        }
    };
    // A password the session does not send makes the camera refuse every request.
    camera_.server->SetCredentials("admin", "other");
    check("refused", [](const Judged& j) -> const RequestResult& { return j.refused; });
    // With the right credentials but no pages set, every page is missing. Several requests still
    // count as ok, while the command requests fail in all three conditions.
    camera_.server->SetCredentials("admin", "admin");
    check("missing", [](const Judged& j) -> const RequestResult& { return j.missing; });
    // Stopping the server comes last, because the other two conditions need it running.
    camera_.server->Stop();
    check("silent", [](const Judged& j) -> const RequestResult& { return j.silent; });
}

TEST_P(Catalogue, CommandsAnsweredSucceed) {
    // Page sets a fixed answer for a path. chgFlash answers but chgFlash2 does not, and family 'g'
    // is sent to chgFlash2.
    camera_.Page("/cgi-bin/admin/qvdosyscmd.cgi", "OK");
    camera_.Page("/goform/admin/chgFlash", "OK");
    UpgradeSession session = Session();
    EXPECT_TRUE(session.RunCameraCommand(kSaveSettings).ok);
    EXPECT_TRUE(session.ChangeFlash('p', "RepoFile", "a.bin").ok);
    EXPECT_FALSE(session.ChangeFlash('g', "RepoFile", "a.bin").ok) << "chgFlash2 is missing";
}

TEST_P(Catalogue, DigestFromTheProbeWritesBlanksAsEscapes) {
    // The probe answers "1" and "2" select Digest and escape blanks as %20. ReleaseFlashAreas
    // still goes out with Basic while escaping its blanks. Only its first request appears, because
    // the command page is missing.
    UpgradeSession session = Session("1", "2");
    camera_.Mark();
    session.RunCameraCommand(kStopWebServer);
    session.RunCameraCommand(kRemoveWebPackage);
    session.ReleaseFlashAreas();
    session.RunCameraCommand(kPostUpdateScript);
    EXPECT_EQ(camera_.Targets(),
              (std::vector<std::string>{
                  kCmd + "/bin/kill%20`/sbin/pidof%20hellowebs`&Pause=3&QvCgiVer=0x0001",
                  kCmd + "rm%20/web/SmartPackage.cab&QvCgiVer=0x0001",
                  kCmd + "/usr/sbin/fuc%20-r%20ci&Pause=3&QvCgiVer=0x0001",
                  kCmd + "/usr/sbin/qvupdatepost.sh&QvMkChg=YES&QvCgiVer=0x0001"}))
        << "the flash areas stop at the first failure: the camera refuses nothing but has no "
           "command page";
    EXPECT_EQ(camera_.Schemes(), (std::vector<std::string>{"Digest", "Digest", "Basic", "Digest"}));

    // IsLimit 2 keeps Basic, and the blanks as they are.
    UpgradeSession basic = Session("2", "2");
    camera_.Mark();
    basic.RunCameraCommand(kStopWebServer);
    EXPECT_EQ(camera_.Targets(),
              std::vector<std::string>{
                  kCmd + "/bin/kill `/sbin/pidof hellowebs`&Pause=3&QvCgiVer=0x0001"});
    EXPECT_EQ(camera_.Schemes(), std::vector<std::string>{"Basic"});
}

// Product code character 38 picks Digest over TLS only; the blanks follow
// the probe, not the scheme.
TEST_P(Catalogue, ProductCodeRuleDependsOnTls) {
    const bool tls = GetParam();
    struct Case {
        std::string productCode;
        bool digestOverTls;
    };
    // A code too short to hold the mark, or an empty one, asks for Digest, in line with
    // ProductCodeTakesDigest.
    const Case cases[] = {{ProductCode('p', '1'), true},
                          {ProductCode('p', '0'), false},
                          {"KD2010ABp1", true},  // too short to hold the mark
                          {"", true}};
    for (const Case& c : cases) {
        UpgradeSession session = Session("0", "1", c.productCode);
        camera_.Mark();
        session.RunCameraCommand(kRemoveSnmpFiles);
        session.RunCameraCommand(kWebUpdateScript);  // probe rule
        // The probe answer "0" leaves the blanks raw, even when the product code picks Digest.
        EXPECT_EQ(camera_.Targets().at(0),
                  kCmd + "rm -rf /libnetsnmp* /mibs /notify_run&QvCgiVer=0x0001");
        // Digest is used only when TLS is on and the product code asks for it.
        const std::string productScheme = tls && c.digestOverTls ? "Digest" : "Basic";
        EXPECT_EQ(camera_.Schemes(), (std::vector<std::string>{productScheme, "Basic"}))
            << c.productCode;
    }
}

TEST_P(Catalogue, FlashAreasStopAtTheFirstFailure) {
    // Only a query containing "wi&" gets an unknown-page answer, so the second flash area fails
    // after the first one succeeded.
    camera_.server->SetPage("/cgi-bin/admin/qvdosyscmd.cgi", [](const CamWebRequest& request) {
        return request.query.find("wi&") != std::string::npos
                   ? camsim::UnknownPageAnswer()
                   : CamWebAnswer{200, "OK", "text/plain", "OK"};
    });
    UpgradeSession session = Session("1", "2");
    camera_.Mark();
    const RequestResult result = session.ReleaseFlashAreas();
    EXPECT_FALSE(result.ok);
    // The failure carries no status key, and no request is sent after the one that failed.
    EXPECT_EQ(result.statusKey, "");
    EXPECT_EQ(camera_.Targets(),
              (std::vector<std::string>{kCmd + "/usr/sbin/fuc%20-r%20ci&Pause=3&QvCgiVer=0x0001",
                                        kCmd + "/usr/sbin/fuc%20-r%20wi&Pause=3&QvCgiVer=0x0001"}));

    camera_.Page("/cgi-bin/admin/qvdosyscmd.cgi", "OK");
    camera_.Mark();
    EXPECT_TRUE(session.ReleaseFlashAreas().ok);
    // With every command answered, all four areas are sent, and "ri" comes last.
    EXPECT_EQ(camera_.Targets().size(), 4u);
    EXPECT_EQ(camera_.Targets().back(), kCmd + "/usr/sbin/fuc%20-r%20ri&Pause=3&QvCgiVer=0x0001");
}

TEST_P(Catalogue, SyncStorageIsDecidedByItsBasicRequest) {
    int calls = 0;
    bool refuseSecond = false;
    // Counts the calls so that refuseSecond can fail every second request.
    camera_.server->SetPage("/cgi-bin/admin/qvdosyscmd.cgi", [&](const CamWebRequest&) {
        ++calls;
        return refuseSecond && calls % 2 == 0 ? camsim::UnknownPageAnswer()
                                              : CamWebAnswer{200, "OK", "text/plain", "OK"};
    });
    // Digest product code over TLS: the Basic camera refuses the first request.
    UpgradeSession session = Session("0", "1", ProductCode('p', '1'));
    // SyncStorage sends "sync" twice. The first request uses the product-code scheme, Digest over
    // TLS, which this Basic-only camera does not take; the second uses Basic. The overall result
    // follows the second request.
    camera_.Mark();
    EXPECT_TRUE(session.SyncStorage().ok);
    EXPECT_EQ(camera_.Targets(),
              std::vector<std::string>(2, kCmd + "sync&Pause=3&QvCgiVer=0x0001"));
    EXPECT_EQ(camera_.Schemes(),
              (std::vector<std::string>{GetParam() ? "Digest" : "Basic", "Basic"}));

    // The count is reset, so the refusal falls on this session's second request, the Basic one.
    refuseSecond = true;
    calls = 0;
    EXPECT_FALSE(Session().SyncStorage().ok);
}

// Without answered pages the counter advances on each poll: counter 0 asks qvupdatepost.asp and
// moves to 1, counter 1 asks the refresh page and moves to 2, and counter 2 asks it again and
// wraps to 0. Every poll still counts as ok.
TEST_P(Catalogue, ProgressPollsFollowThePageCounter) {
    UpgradeSession session = Session();
    int counter = 0;
    std::string value = "kept";
    camera_.Mark();
    std::vector<int> counters;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(session.PollUpdateStatus(counter, value).ok);
        counters.push_back(counter);
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(camera_.Targets(),
              (std::vector<std::string>{"/asp-get/qvupdatepost.asp", "/admin/dm365_refresh.asp",
                                        "/admin/dm365_refresh.asp", "/asp-get/qvupdatepost.asp"}));
    EXPECT_EQ(value, "kept") << "a missing page reads nothing";

    // The refresh page answers: the counter stays, the value is read.
    camera_.Page("/admin/dm365_refresh.asp", "UPDATE_STATUS = 0;\nPROGRESS=45;");
    // Counter 1 asks the refresh page. Now that it answers, the counter stays at 1 and
    // UPDATE_STATUS is read as "0".
    EXPECT_TRUE(session.PollUpdateStatus(counter, value).ok);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(value, "0");
    // The progress poll reads PROGRESS from the same refresh page.
    EXPECT_TRUE(session.PollUpgradeProgress(counter, false, value).ok);
    EXPECT_EQ(value, "45");
    camera_.Page("/admin/dm365_refresh.asp", "no state here");
    // A page without the key still counts as ok and leaves the previous value unchanged.
    EXPECT_TRUE(session.PollUpgradeProgress(counter, false, value).ok);
    EXPECT_EQ(value, "45");

    camera_.Page("/asp-get/qvrcstate.asp", "RECOVER_STATE=1;");
    std::string state;
    EXPECT_TRUE(session.PollRecoverState(state).ok);
    EXPECT_EQ(state, "1");
}

// A CR, LF or NUL in a path, or a line break in the user name, stops the request before anything
// reaches the camera. The empty request log proves this. The result is then judged like a camera
// that does not answer, matching the "silent" column above.
TEST_P(Catalogue, LineBreaksInPathOrUserAreNeverSent) {
    UpgradeSession session = Session();
    camera_.Mark();
    EXPECT_EQ(session.RecoverFirmware(RecoveryKind::kA, "a.bin\r\nX-Evil: 1").statusKey,
              "UpgradeSuccessButRebootFail");
    EXPECT_FALSE(session.ChangeFlash('p', "RepoFile", std::string("a\0b", 3)).ok);
    UpgradeSession badUser = Session("1", "2", "", "admin\nX: y");
    EXPECT_EQ(badUser.StopStreaming().statusKey, "ConfigurationFail");
    EXPECT_TRUE(camera_.server->RequestLog().empty());
}

// Every Catalogue test runs once over plain HTTP and once over TLS.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, Catalogue, ::testing::Bool());

// The firmware upload: multipart bytes, the size check and its log lines.
class FirmwareUpload : public Catalogue {
  protected:
    // The folder name includes the process id, so concurrent runs do not share files. The log is
    // opened before any session takes it. The upload page reads answer_ at request time, so each
    // test can set the answer after SetUp.
    void SetUp() override {
        Catalogue::SetUp();
        folder_ = fs::temp_directory_path() / ("vistrel-upload-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        file_ = folder_ / "rf_af_2.20.bin";
        std::ofstream(file_, std::ios::binary) << content_;
        log_ = UpgradeLog::Open(folder_ / "log.txt");
        camera_.server->SetPage("/goform/admin/fileUpload", [this](const CamWebRequest&) {
            return CamWebAnswer{200, "OK", "text/plain", answer_};
        });
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string LogText() const {
        std::ifstream in(folder_ / "log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The log since the last call.
    std::string NewLines() {
        std::string text = LogText();
        // This works because the log file only grows during a test. logSeen_ marks where the
        // previous call stopped.
        std::string fresh = text.substr(logSeen_);
        logSeen_ = text.size();
        return fresh;
    }

    fs::path folder_;
    fs::path file_;
    // 3000 bytes of i * 7 taken modulo 256. The content includes NUL bytes, so the upload must
    // carry the file as raw binary. Its size is the local size every answer is compared against.
    std::string content_ = [] {
        std::string bytes(3000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7);
        }
        return bytes;
    }();
    std::string answer_;
    size_t logSeen_ = 0;
};

TEST_P(FirmwareUpload, SendsTheFileUnderItsBaseName) {
    answer_ = "UPLD_FILEBYTESIZE = 3000;";
    UpgradeSession session = Session();
    camera_.Mark();
    // The part's filename is the file's base name, not its full path. The body is the file bytes
    // framed by the fixed boundary, and the log records each step followed by the two sizes.
    const RequestResult result = session.UploadFirmwareFile(file_, kNormalUploadTimeoutSec);
    EXPECT_TRUE(result.ok);
    const auto sent = camera_.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/goform/admin/fileUpload");
    EXPECT_EQ(sent[0].headers.at("content-type"),
              "multipart/form-data; boundary=---------------------------7de1772e91266");
    const std::string boundary = "---------------------------7de1772e91266";
    EXPECT_EQ(sent[0].body, "--" + boundary +
                                "\r\nContent-Disposition: attachment; name=\"\"; "
                                "filename=\"rf_af_2.20.bin\"\r\nContent-Type: application/x-zip\r\n"
                                "Content-Transfer-Encoding: binary\r\n\r\n" +
                                content_ + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(NewLines(),
              "PostUploadCgi Start \r\nCheckServerWriteFile Start \r\nCheckUploadFileSize Start "
              "\r\nUpLoad File Size Check =  (Local File Size)3000 : (Upload File Size)3000 \r\n");
}

TEST_P(FirmwareUpload, SizeCheckAndWriteErrors) {
    const std::string start =
        "PostUploadCgi Start \r\nCheckServerWriteFile Start \r\nCheckUploadFileSize Start \r\n";
    // The log line for a reported size, with the local size fixed at 3000.
    const auto sizeLine = [](int reported) {
        return "UpLoad File Size Check =  (Local File Size)3000 : (Upload File Size)" +
               std::to_string(reported) + " \r\n";
    };
    struct Case {
        std::string answer;
        bool ok;
        std::string log;
    };
    // A KiB answer of 2 passes because 3000 / 1024 = 2, but the same number under the byte key
    // fails. An answer without a size reports -1. Answers carrying a write or open failure text
    // end at CheckServerWriteFile Error, so the size is never checked, even when the size in the
    // answer is right.
    const Case cases[] = {
        {"UPLD_FILESIZE=2;", true, start + sizeLine(2)},
        {"UPLD_FILEBYTESIZE = 2;", false, start + sizeLine(2) + "CheckUploadFileSize Error \r\n"},
        {"UPLD_FILEBYTESIZE=2999;", false,
         start + sizeLine(2999) + "CheckUploadFileSize Error \r\n"},
        {"stored", false, start + sizeLine(-1) + "CheckUploadFileSize Error \r\n"},
        {"File write failed. UPLD_FILEBYTESIZE=3000;", false,
         "PostUploadCgi Start \r\nCheckServerWriteFile Start \r\nCheckServerWriteFile Error \r\n"},
        {"File open failed!", false,
         "PostUploadCgi Start \r\nCheckServerWriteFile Start \r\nCheckServerWriteFile Error \r\n"},
    };
    // One session serves every case, and NewLines separates each case's log lines.
    UpgradeSession session = Session();
    for (const Case& c : cases) {
        answer_ = c.answer;
        EXPECT_EQ(session.UploadFirmwareFile(file_, kNormalUploadTimeoutSec).ok, c.ok) << c.answer;
        EXPECT_EQ(NewLines(), c.log) << c.answer;
    }
}

TEST_P(FirmwareUpload, FailedRequestsLogPostError) {
    answer_ = "UPLD_FILEBYTESIZE=3000;";
    const std::string failed = "PostUploadCgi Start \r\nPostUploadCgi Error \r\n";
    UpgradeSession session = Session();
    // A missing local file, a Digest session against this Basic-only camera, and a stopped server
    // each log only the start and error lines of the post.
    EXPECT_FALSE(session.UploadFirmwareFile(folder_ / "missing.bin", 5).ok);
    EXPECT_EQ(NewLines(), failed);

    // The probe asked for Digest; this camera takes Basic only.
    UpgradeSession digest = Session("0", "2");
    EXPECT_FALSE(digest.UploadFirmwareFile(file_, 5).ok);
    EXPECT_EQ(NewLines(), failed);

    camera_.server->Stop();
    EXPECT_FALSE(session.UploadFirmwareFile(file_, 5).ok);
    EXPECT_EQ(NewLines(), failed);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FirmwareUpload, ::testing::Bool());

TEST(UpgradeLogFile, TruncatesAtOpenAndDropsLinesWhenUnwritable) {
    const fs::path folder =
        fs::temp_directory_path() / ("vistrel-upgrade-log-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "log.txt") << "old session\r\n";
    {
        auto log = UpgradeLog::Open(folder / "log.txt");
        ASSERT_TRUE(log->IsOpen());
        log->Line("Upload End \r\n");
    }
    std::ifstream in(folder / "log.txt", std::ios::binary);
    // Opening truncated the old contents, so only the new line remains.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Upload End \r\n");

    // An unwritable path still gives a log object. It reports not open, and lines written to it
    // are dropped.
    auto unwritable = UpgradeLog::Open(folder / "no-such-folder" / "log.txt");
    ASSERT_NE(unwritable, nullptr);
    EXPECT_FALSE(unwritable->IsOpen());
    unwritable->Line("dropped\r\n");
    fs::remove_all(folder);
}

TEST(UpgradeLogFile, DefaultPathIsInTheStateFolder) {
    const fs::path folder =
        fs::temp_directory_path() / ("vistrel-state-" + std::to_string(::getpid()));
    // The values are copied into strings because a pointer returned by getenv may not survive a
    // later setenv.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string oldState = savedState ? savedState : "";
    const std::string oldHome = savedHome ? savedHome : "";

    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    // An absolute XDG_STATE_HOME is used, and the vistrel folder inside it is created.
    EXPECT_EQ(DefaultUpgradeLogPath(), folder / "state" / "vistrel" / "upgrade_log.txt");
    EXPECT_TRUE(fs::is_directory(folder / "state" / "vistrel"));

    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    ::setenv("HOME", (folder / "home").c_str(), 1);
    // A relative XDG_STATE_HOME is ignored, and the path falls back to HOME/.local/state.
    EXPECT_EQ(DefaultUpgradeLogPath(),
              folder / "home" / ".local" / "state" / "vistrel" / "upgrade_log.txt");

    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/", 1);
    EXPECT_EQ(DefaultUpgradeLogPath(), fs::path()) << "never in the root folder";

    // Each variable is restored, or unset again if it was not set before the test.
    savedState ? ::setenv("XDG_STATE_HOME", oldState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    savedHome ? ::setenv("HOME", oldHome.c_str(), 1) : ::unsetenv("HOME");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vistrel
