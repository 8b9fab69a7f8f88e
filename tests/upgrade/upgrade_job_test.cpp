// Choosing the upgrade of a row, the checks before a run, and the read-only
// firmware check of each mode against a simulated camera and a firmware folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "scripted_upgrade_camera.h"
#include "upgrade/upgrade_job.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using camsim::CamWebAuth;
using test::ProductCode;
using test::ScriptedUpgradeCamera;

// Builds an upgrade row with the model type and transport mode 4 set in both the info and CGI
// parts, so tests can see which part ChooseUpgradeMode rewrites. The IP text is fixed because the
// start checks report it.
UpgradeCamera Row(char modelType, const std::string& versionText = "4.30",
                  const std::string& password = "admin", const std::string& adminId = "admin") {
    UpgradeCamera camera;
    camera.info.modelType = camera.cgi.modelType = modelType;
    camera.info.webMode = camera.cgi.webMode = 4;
    camera.versionText = versionText;
    camera.password = password;
    camera.adminId = adminId;
    camera.ipText = "192.168.77.10";
    return camera;
}

TEST(UpgradeDispatch, ModeByVersionTextAndModelType) {
    // A version text marked (RC) picks recovery mode even for model type 'e'.
    UpgradeCamera recovery = Row('e', "2.20(RC)");
    EXPECT_EQ(ChooseUpgradeMode(recovery), UpgradeMode::kRecovery);
    UpgradeCamera update = Row('e');
    EXPECT_EQ(ChooseUpgradeMode(update), UpgradeMode::kUpdate);
    // Iterating the std::string stops before its terminator, so '\0' is tried separately below.
    for (const char type : std::string("apjomfPuUvVtT")) {
        UpgradeCamera normal = Row(type);
        EXPECT_EQ(ChooseUpgradeMode(normal), UpgradeMode::kNormal) << type;
        EXPECT_EQ(normal.cgi.modelType, type);
        EXPECT_EQ(normal.cgi.webMode, 4u) << "known types keep their transport";
    }
    for (const char type : {'b', 'z', 'E', '\0'}) {
        UpgradeCamera other = Row(type);
        EXPECT_EQ(ChooseUpgradeMode(other), UpgradeMode::kNormal) << type;
        // Unknown types, the null character included, are rewritten to 'p' in both parts with
        // transport mode 1, which CgiUseTls reads as plain HTTP.
        EXPECT_EQ(other.info.modelType, 'p');
        EXPECT_EQ(other.cgi.modelType, 'p');
        EXPECT_EQ(other.info.webMode, 1u);
        EXPECT_FALSE(CgiUseTls(other.cgi)) << "upgraded over plain HTTP";
    }
}

TEST(UpgradeStartChecks, FirstFailingRowAndRuleInOrder) {
    UpgradeCamera secured = Row('p', "4.30", "qzkv");
    // replyMark '1' on this row makes its password fail with SecurityPwdInvalid, while the same
    // password with '0' passes.
    secured.info.replyMark = '1';
    UpgradeCamera unsecured = Row('p', "4.30", "qzkv");
    unsecured.info.replyMark = '0';
    struct Case {
        const char* name;
        UpgradeCamera camera;
        std::optional<TextKey> key;
        std::string argument;
    };
    const Case cases[] = {
        {"fine", Row('p'), std::nullopt, ""},
        {"empty password", Row('p', "4.30", ""), MessageKey("EmptyPassword"), "192.168.77.10"},
        {"factory password", secured, MessageKey("SecurityPwdInvalid"), ""},
        {"factory password, not secured", unsecured, std::nullopt, ""},
        {"semicolon", Row('p', "4.30", "ad;min"), TextKey{"UpgradeDlg", "IncorrectString"}, ""},
        {"quote in admin ID", Row('p', "4.30", "admin", "ad\"min"),
         TextKey{"UpgradeDlg", "IncorrectString"}, ""},
        {"line break in admin ID", Row('p', "4.30", "admin", "admin\r\nX: y"),
         TextKey{"UpgradeDlg", "IncorrectString"}, ""},
        {"tab in password", Row('p', "4.30", "ad\tmin"), TextKey{"UpgradeDlg", "IncorrectString"},
         ""},
    };
    for (const Case& c : cases) {
        // Each case goes second, behind a row that passes every rule, so a reported row of 1 shows
        // the first row passed. Only the empty-password failure carries an argument, the row's IP
        // text.
        const std::vector<UpgradeCamera> rows = {Row('p'), c.camera};
        const auto failure = CheckUpgradeStart(rows);
        ASSERT_EQ(failure.has_value(), c.key.has_value()) << c.name;
        if (failure) {
            EXPECT_EQ(failure->row, 1u) << c.name;
            EXPECT_EQ(failure->key, *c.key) << c.name;
            EXPECT_EQ(failure->argument, c.argument) << c.name;
        }
    }

    // The rows are checked in order, and the rules in order within a row.
    UpgradeCamera both = secured;
    // A quote in the admin ID would fail the character rule, but the security password rule is
    // checked first, and the empty password in row 2 is never reached.
    both.adminId = "a'b";
    const std::vector<UpgradeCamera> rows = {Row('p'), both, Row('p', "4.30", "")};
    const auto failure = CheckUpgradeStart(rows);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->row, 1u);
    EXPECT_EQ(failure->key, MessageKey("SecurityPwdInvalid"));
}

TEST(UpgradeStartChecks, ActionsNeedAUsablePasswordInEveryRow) {
    // Wraps the passwords in rows that differ only in password.
    const auto allow = [](std::vector<std::string> passwords) {
        std::vector<UpgradeCamera> rows;
        for (const std::string& password : passwords) {
            rows.push_back(Row('p', "4.30", password));
        }
        return PasswordsAllowUpgradeActions(rows);
    };
    // One empty password, semicolon or quote in any row blocks the actions for all rows.
    EXPECT_TRUE(allow({"admin", "qzkv"}));
    EXPECT_FALSE(allow({"admin", ""}));
    EXPECT_FALSE(allow({"a;b", "admin"}));
    EXPECT_FALSE(allow({"admin", "it's"}));
    EXPECT_FALSE(allow({"\"x\""}));
}

TEST(UpgradeRows, CameraFromTheDeviceRow) {
    DeviceRow row;
    ServerInfo& info = row.packet.info;
    SetFieldText(info.model, "KD-2010");
    SetFieldText(info.serverName, "Gate");
    const uint8_t mac[] = {0xA0, 0x01, 0x02, 0xB3, 0xC4, 0x05};
    // The MAC is read from bytes 2 to 7 of the device key and shown as twelve upper-case hex
    // digits without separators.
    std::copy(mac, mac + 6, info.deviceKey + 2);
    info.httpPort = 8080;
    info.modelType = 'p';
    UpgradeCamera camera = UpgradeCameraFrom(row);
    EXPECT_EQ(camera.model, "KD-2010");
    EXPECT_EQ(camera.serverName, "Gate");
    EXPECT_EQ(camera.mac, "A00102B3C405");
    EXPECT_EQ(camera.ipText, "") << "no address, empty IP column";
    EXPECT_EQ(camera.cgi.httpPort, 8080);
    EXPECT_EQ(camera.info.modelType, 'p');

    // Stored in network order: 0xC0A84D0A splits into C0, A8, 4D and 0A, which is 192.168.77.10.
    info.ipAddress = htonl(0xC0A84D0A);
    EXPECT_EQ(UpgradeCameraFrom(row).ipText, "192.168.77.10");
}

// The read-only phases of each mode over a temporary firmware folder.
class FirmwareCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(camera_.started);
        // The process ID keeps parallel test processes from sharing a folder, and the removal
        // clears leftovers of an earlier run.
        folder_ = fs::temp_directory_path() / ("vistrel-fwcheck-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Default answers for the pages the check reads; tests override them with Identity or
        // RecoveryIdentity.
        camera_.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20';REVG_TYPE=2;");
        camera_.Page("/version.js", "");
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Files(const std::vector<std::string>& names, const fs::path& folder = {}) {
        const fs::path where = folder.empty() ? folder_ : folder;
        fs::create_directories(where);
        for (const std::string& name : names) {
            std::ofstream(where / name) << name;
        }
    }
    // Serves the identity the normal check reads from the update page. The product code puts the
    // family letter at index 8, and SYF_STR2 holds the component names run together, so
    // "rf_abrf_ad" holds rf_ab and rf_ad.
    void Identity(char family, const std::string& components, int revisionType = 2) {
        camera_.Page("/asp-get/qvsvrinf.asp",
                     "var SYS_VER='V2.20';REVG_TYPE=" + std::to_string(revisionType) + ";");
        camera_.Page("/admin/update.asp", "var SYF_STR1=\"" + ProductCode(family, '0') +
                                              "\";SYS_MODEL=\"KD\";SYF_STR2=\"" + components +
                                              "\";SYS_VER=\"2.20\";");
    }
    void RecoveryIdentity(char family, const std::string& components,
                          const std::string& version = "V2.20(RC)") {
        // Recovery firmware carries the identity on the information page itself, with REVG_TYPE
        // fixed at 1.
        camera_.Page("/asp-get/qvsvrinf.asp", "INFO\nSYF_STR1='" + ProductCode(family, '0') +
                                                  "';SYF_STR2='" + components + "';SYS_VER='" +
                                                  version + "';REVG_TYPE=1;");
    }

    FirmwareCheckResult Run(char modelType, const std::string& versionText = "4.30",
                            const fs::path& folder = {}) {
        UpgradeCamera camera = Row(modelType, versionText);
        // The row's CGI part is replaced to point at the loopback server. Cgi() leaves the model
        // type unset, so it is copied back.
        camera.cgi = camera_.Cgi();
        camera.cgi.modelType = modelType;
        auto result = std::make_shared<FirmwareCheckResult>();
        CancelToken cancel;
        progress_.keys.clear();
        // Mark makes Targets show only this run's requests.
        camera_.Mark();
        UpgradeOptions options{false, folder.empty() ? folder_ : folder, nullptr};
        // The job runs at once on this thread as row 0 and writes its result through the shared
        // pointer.
        MakeFirmwareCheckJob(camera, options, camera_.Access(), result)(0, cancel, progress_);
        return *result;
    }

    struct Progress final : IRowProgress {
        void Update(const RowUpdate& update) override {
            // Records status key and percent, so a final update with percent -1 shows as
            // FileCheckOK|-1.
            keys.push_back(update.statusKey + "|" + std::to_string(update.percent));
        }
        std::vector<std::string> keys;
    };

    ScriptedUpgradeCamera camera_{false, CamWebAuth::kBasic};
    fs::path folder_;
    Progress progress_;
};

TEST_F(FirmwareCheck, NormalModeFindsTheNewestFileAndSendsOnlyQueries) {
    Identity('p', "rf_af");
    Files({"rf_af_2.10.bin", "rf_af_2.20.bin", "notes.txt"});
    const FirmwareCheckResult result = Run('p');
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    EXPECT_EQ(result.statusKey, "FileCheckOK");
    EXPECT_EQ(result.detail, "rf_af_2.20.bin");
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].component, "rf_af");
    // One progress step at 0 before the queries, and a final one without a percent.
    EXPECT_EQ(progress_.keys,
              (std::vector<std::string>{"FirmVersionProgress|0", "FileCheckOK|-1"}));
    // Reads only: the information query with QvModId=0, the update page and version.js, with no
    // upload.
    EXPECT_EQ(camera_.Targets(), (std::vector<std::string>{"/asp-get/qvsvrinf.asp?QvModId=0",
                                                           "/admin/update.asp", "/version.js"}));
}

TEST_F(FirmwareCheck, NormalModeReasons) {
    struct Case {
        char family;
        std::string components;
        int revisionType;
        std::vector<std::string> files;
        std::string status, detail;
    };
    // With family 'a', a component without a file is named in the detail, and found files are
    // joined with a comma and space. REVG_TYPE 1 turns rf_tg into rf_tg1, which is unsupported.
    // The 'u' gate fails on 4.51 build 150, an rpp file yields FileCheck, and no components pass
    // with an empty detail.
    const Case cases[] = {
        {'a', "rf_abrf_ad", 2, {"rf_ab_1.bin"}, "FileCheck", "rf_ad"},
        {'a',
         "rf_abrf_ad",
         2,
         {"rf_ab_1.bin", "rf_ad_1.gz"},
         "FileCheckOK",
         "rf_ab_1.bin, rf_ad_1.gz"},
        {'g', "rf_tg", 1, {"rf_tg1_1.bin"}, "NotSupport", "rf_tg1"},
        {'u', "rf_ea", 2, {"rf_ea_4.51_150.bin"}, "NotSupport", "rf_ea"},
        {'p', "rf_af", 2, {"rf_af_rpp.bin", "rf_af_1.bin"}, "FileCheck", "rf_af"},
        {'p', "", 2, {}, "FileCheckOK", ""},
    };
    for (const Case& c : cases) {
        // Cleared each case so the files of one case never serve the next.
        fs::remove_all(folder_);
        Files(c.files);
        Identity(c.family, c.components, c.revisionType);
        // The model type stays 'p'; the family comes from the product code on the page.
        const FirmwareCheckResult result = Run('p');
        EXPECT_EQ(result.statusKey, c.status) << c.components;
        EXPECT_EQ(result.detail, c.detail) << c.components;
    }
}

TEST_F(FirmwareCheck, PathChecks) {
    Identity('p', "rf_af");
    const fs::path special = folder_ / "Program Files (x86)";
    Files({"rf_af_1.bin"}, special);
    EXPECT_EQ(Run('p', "4.30", special).statusKey, "PathSpecalCharErr");

    // A 100-character directory name pushes the full path past the length limit, while the file
    // name itself is valid.
    const fs::path deep = folder_ / std::string(100, 'd');
    Files({"rf_af_1.bin"}, deep);
    EXPECT_EQ(Run('p', "4.30", deep).statusKey, "PathLengthOver");
}

TEST_F(FirmwareCheck, RecoveryAnswerEndsANormalCheck) {
    camera_.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20(RC)';");
    // In normal mode an (RC) answer ends the check after the first query.
    EXPECT_EQ(Run('p').statusKey, "RecoveryMode");
    EXPECT_EQ(camera_.Targets(), std::vector<std::string>{"/asp-get/qvsvrinf.asp?QvModId=0"});
}

TEST_F(FirmwareCheck, RecoveryModeReadsTheServerInformationOnly) {
    // The recovery firmware takes any rf_ea file: no version gate.
    RecoveryIdentity('u', "rf_ea");
    Files({"rf_ea_4.51_150.bin"});
    const auto before = camera_.clock.Now();
    const FirmwareCheckResult result = Run('p', "2.20(RC)");
    EXPECT_EQ(result.statusKey, "FileCheckOK");
    EXPECT_EQ(result.detail, "rf_ea_4.51_150.bin");
    EXPECT_EQ(result.mode, UpgradeMode::kRecovery);
    // The recovery check takes two seconds on the fake clock, with progress steps at 10 and 20.
    EXPECT_EQ(camera_.clock.Now() - before, std::chrono::seconds(2));
    EXPECT_EQ(progress_.keys,
              (std::vector<std::string>{"FirmVersionProgress|10", "FirmVersionProgress|20",
                                        "FileCheckOK|-1"}));
    EXPECT_EQ(camera_.Targets(), std::vector<std::string>{"/asp-get/qvsvrinf.asp?QvModId=0"});

    RecoveryIdentity('g', "rf_tg");
    Files({"rf_tg1_1.bin"});
    // RecoveryIdentity always serves REVG_TYPE=1, so family 'g' resolves to rf_tg1 and is
    // unsupported.
    EXPECT_EQ(Run('p', "2.20(RC)").statusKey, "NotSupport") << "revision 1 from the page";

    // Family 'c' has no recovery upgrade, nor has a camera without components.
    RecoveryIdentity('c', "rf_b");
    const FirmwareCheckResult family = Run('p', "2.20(RC)");
    EXPECT_EQ(family.statusKey, "NotSupport");
    EXPECT_EQ(family.outcome, RowOutcome::kFailed);
    // Progress reached its first step before the family was refused.
    EXPECT_EQ(progress_.keys.front(), "FirmVersionProgress|10");
    RecoveryIdentity('u', "");
    EXPECT_EQ(Run('p', "2.20(RC)").statusKey, "NotSupport");

    // A refused password is reported as such, not as a camera in normal mode.
    camera_.server->SetCredentials("admin", "other");
    EXPECT_EQ(Run('p', "2.20(RC)").statusKey, "AuthFail");
    camera_.server->SetCredentials("admin", "admin");

    RecoveryIdentity('u', "rf_ea", "V2.20");
    // A recovery row whose camera answers a version without (RC) is reported as NormalMode.
    EXPECT_EQ(Run('p', "2.20(RC)").statusKey, "NormalMode");
}

TEST_F(FirmwareCheck, UpdateModePrefersU2) {
    Identity('e', "");
    Files({"e1_1.bin", "u2_1.bin"});
    FirmwareCheckResult result = Run('e');
    EXPECT_EQ(result.mode, UpgradeMode::kUpdate);
    EXPECT_EQ(result.statusKey, "FileCheckOK");
    // With both files present, the update mode chooses the u2 file.
    EXPECT_EQ(result.detail, "u2_1.bin");

    fs::remove(folder_ / "u2_1.bin");
    EXPECT_EQ(Run('e').detail, "e1_1.bin");

    Identity('p', "rf_af");
    // With family 'p' on the page, the update mode reports FileCheck even though e1_1.bin is still
    // listed.
    EXPECT_EQ(Run('e').statusKey, "FileCheck") << "family other than 'e'";
}

}  // namespace
}  // namespace vistrel
