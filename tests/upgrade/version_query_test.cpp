// The version query against a simulated camera on loopback, plain and TLS,
// Basic and Digest: what it asks, what it reads and what the row shows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "scripted_upgrade_camera.h"
#include "upgrade/version_query.h"

namespace vistrel {
namespace {

using camsim::CamWebAuth;
using camsim::CamWebFault;
using test::ProductCode;
using test::ScriptedUpgradeCamera;

// The server-info target as the request log should record it, query string included, while Page
// registers that page by its path alone.
const std::string kServerInfo = "/asp-get/qvsvrinf.asp?QvModId=0";

// Flattens each update to "statusKey|detail|percent" so a whole run compares as one string vector;
// a success ends as "UpdateConfirm|1.0.7\n2.20b|100" and a failure with percent -1.
struct RecordedProgress final : IRowProgress {
    void Update(const RowUpdate& update) override {
        updates.push_back(update.statusKey + "|" + update.detail + "|" +
                          std::to_string(update.percent));
    }
    std::vector<std::string> updates;
};

// Builds the newer form of the update page: product code in SYF_STR1, model in SYS_MODEL, the
// components run together in SYF_STR2 and the firmware version in SYS_VER. The success test
// expects "KD 2010" back as "KD2010" and "2.20 b" as "2.20b", with the spaces dropped.
std::string UpdatePage(const std::string& productCode, const std::string& components) {
    return "var SYF_STR1=\"" + productCode + "\";\nvar SYS_MODEL=\"KD 2010\";\nvar SYF_STR2=\"" +
           components + "\";\nvar SYS_VER=\"2.20 b\";\n";
}

// Each test runs once per combination of the bool and the auth scheme, which both go straight to
// the scripted camera; the instantiation below gives four runs.
class VersionQuery : public ::testing::TestWithParam<std::tuple<bool, CamWebAuth>> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(camera_.started);
        DefaultPages();
    }

    // Restores faults, credentials and all three pages, so each table case in
    // RowFailuresAndWhatWasAsked starts from the same camera even after an earlier case removed or
    // broke a page.
    void DefaultPages() {
        camera_.server->ClearFaults();
        camera_.server->SetCredentials("admin", "admin");
        camera_.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20';REVG_TYPE=2;");
        camera_.Page("/admin/update.asp", UpdatePage(ProductCode('b', '0'), "a_ker001a_rfs001"));
        camera_.Page("/version.js", "var version = ( \"1.0.7\" );");
    }

    // versionText is the version the row was listed with; the recovery test passes "2.20(RC)" to
    // take the recovery path.
    UpgradeCamera Camera(const std::string& versionText = "4.30") const {
        UpgradeCamera camera;
        camera.cgi = camera_.Cgi();
        camera.versionText = versionText;
        camera.adminId = "admin";
        camera.password = "admin";
        return camera;
    }

    // The job as a run would start it.
    VersionResult RunJob(const UpgradeCamera& camera, bool ipv4Only = false) {
        auto result = std::make_shared<VersionResult>();
        // Cleared so updates holds only this run's updates, which the exact sequence checks and
        // the loop's check of updates.back() rely on.
        progress_ = {};
        camera_.Mark();
        CancelToken cancel;
        // Runs the job as row 0 with a token nobody cancels, then copies out whatever the job
        // wrote into the shared result.
        MakeVersionJob(camera, camera_.Access(ipv4Only), result)(0, cancel, progress_);
        return *result;
    }

    bool Digest() const { return std::get<1>(GetParam()) == CamWebAuth::kDigest; }

    ScriptedUpgradeCamera camera_{std::get<0>(GetParam()), std::get<1>(GetParam())};
    RecordedProgress progress_;
};

TEST_P(VersionQuery, ShowsWebAndFirmwareVersion) {
    const VersionResult result = RunJob(Camera());
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    // The detail is the web version from version.js, then the firmware version from the update
    // page, one per line.
    EXPECT_EQ(progress_.updates, (std::vector<std::string>{"GetVersionProgress||0",
                                                           "UpdateConfirm|1.0.7\n2.20b|100"}));
    EXPECT_EQ(result.model, "KD2010");
    EXPECT_EQ(result.productCode, ProductCode('b', '0'));
    EXPECT_EQ(result.family, 'b');
    EXPECT_EQ(result.revisionType, 2);
    EXPECT_EQ(result.components, (std::vector<std::string>{"a_ker001", "a_rfs001"}));
    // Exactly three requests in this order, each with the suite's scheme.
    EXPECT_EQ(camera_.Targets(),
              (std::vector<std::string>{kServerInfo, "/admin/update.asp", "/version.js"}));
    EXPECT_EQ(camera_.Schemes(), std::vector<std::string>(3, Digest() ? "Digest" : "Basic"));
}

// Each case breaks one page and records where the query stops: refused credentials end after the
// first request, while a missing server-info page is passed over and the query still succeeds.
TEST_P(VersionQuery, RowFailuresAndWhatWasAsked) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string status;
        std::vector<std::string> targets;
    };
    CamWebFault drop;
    drop.dropAfterRequest = true;
    // identify stops after the update page; all reaches version.js as well.
    const std::vector<std::string> identify = {kServerInfo, "/admin/update.asp"};
    const std::vector<std::string> all = {kServerInfo, "/admin/update.asp", "/version.js"};
    const std::vector<Case> cases = {
        {"refused",
         [&] { camera_.server->SetCredentials("admin", "other"); },
         "AuthFail",
         {kServerInfo}},
        {"server info dropped",
         [&] { camera_.server->SetFault("/asp-get/qvsvrinf.asp", drop); },
         "ConfigurationFail",
         {kServerInfo}},
        {"server info missing", [&] { camera_.server->RemovePage("/asp-get/qvsvrinf.asp"); },
         "UpdateConfirm", all},
        {"recovery firmware answers",
         [&] { camera_.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20(RC)';"); },
         "RecoveryMode",
         {kServerInfo}},
        {"update page dropped", [&] { camera_.server->SetFault("/admin/update.asp", drop); },
         "ConfigurationFail", identify},
        {"no model",
         [&] {
             // Product code present but no SYS_MODEL: the failure is ParsingFail, yet version.js
             // is still fetched before it is reported.
             camera_.Page("/admin/update.asp",
                          "var SYF_STR1=\"" + ProductCode('b', '0') + "\";SYF_STR2=\"\";");
         },
         "ParsingFail", all},
        {"version.js dropped", [&] { camera_.server->SetFault("/version.js", drop); },
         "ConfigurationFail", all},
        {"version.js without brackets", [&] { camera_.Page("/version.js", "var v = 1;"); },
         "ParsingFail", all},
        {"empty product code", [&] { camera_.Page("/admin/update.asp", UpdatePage("", "")); },
         "PnCode Read Fail", identify},
        {"short product code",
         [&] { camera_.Page("/admin/update.asp", UpdatePage("KD2010AB", "rf_af")); },
         "PnCode Read Fail", identify},
    };
    for (const Case& c : cases) {
        DefaultPages();
        c.setup();
        const VersionResult result = RunJob(Camera());
        EXPECT_EQ(result.statusKey, c.status) << c.name;
        EXPECT_EQ(result.outcome,
                  c.status == "UpdateConfirm" ? RowOutcome::kSucceeded : RowOutcome::kFailed)
            << c.name;
        EXPECT_EQ(camera_.Targets(), c.targets) << c.name;
        // The last update carries the result's own status and detail, with percent 100 for a
        // success and -1 for any failure.
        EXPECT_EQ(progress_.updates.back(), c.status + "|" + result.detail + "|" +
                                                (c.status == "UpdateConfirm" ? "100" : "-1"))
            << c.name;
    }
}

// The older update page: one date for both versions, 8-character components.
TEST_P(VersionQuery, BuildFormReadsTheDate) {
    // No SYF_STR1 or SYS_VER here; SYS_DATE "2024 01 02" loses its spaces, and SYF_STR2 is cut
    // every 8 characters, so "rf_af001rf_hd02" gives "rf_af001" and the 7-character rest
    // "rf_hd02".
    camera_.Page("/admin/update.asp",
                 "Build 77\nSYS_MODEL=\"KD 2010\";SYF_STR2=\"rf_af001rf_hd02\";SYS_DATE=\"2024 "
                 "01 02\";");
    const VersionResult result = RunJob(Camera());
    EXPECT_EQ(result.statusKey, "UpdateConfirm");
    EXPECT_EQ(result.detail, "20240102\n20240102");
    EXPECT_EQ(result.components, (std::vector<std::string>{"rf_af001", "rf_hd02"}));
    // This form needs no version.js, so only two requests are made.
    EXPECT_EQ(camera_.Targets(), (std::vector<std::string>{kServerInfo, "/admin/update.asp"}));
}

// A camera listed in recovery mode is asked with Basic only, after a pause.
TEST_P(VersionQuery, RecoveryListingShowsTheRawVersion) {
    // In recovery mode the server-info page itself carries the product code, the components and
    // the version.
    camera_.Page("/asp-get/qvsvrinf.asp",
                 "INFO\nSYF_STR1='" + ProductCode('p', '1') +
                     "';SYF_STR2='rf_af';SYS_VER='V2.20(RC)';REVG_TYPE=1;");
    const auto before = camera_.clock.Now();
    const VersionResult result = RunJob(Camera("2.20(RC)"));
    // The pause runs on camera_.clock and must be exactly one second, with a single Basic request
    // after it.
    EXPECT_EQ(camera_.clock.Now() - before, std::chrono::seconds(1));
    EXPECT_EQ(camera_.Schemes(), std::vector<std::string>{"Basic"});
    for (const auto& entry : camera_.server->RequestLog()) {
        EXPECT_NE(entry.target, kAccessProbePath) << "no access probe in recovery mode";
    }
    // A Digest server refuses that single Basic request, so the row ends in AuthFail.
    if (Digest()) {
        EXPECT_EQ(result.statusKey, "AuthFail");
        return;
    }
    // The detail is the listed version as it stands, "2.20(RC)", under status RawVersion.
    EXPECT_EQ(progress_.updates,
              (std::vector<std::string>{"GetVersionProgress||0", "RawVersion|2.20(RC)|100"}));
    EXPECT_EQ(result.productCode, ProductCode('p', '1'));
    EXPECT_EQ(result.componentText, "rf_af");

    // It has left recovery mode since it was listed: the bar stays at 0.
    camera_.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20';");
    // The row fails with status NormalMode and an empty detail.
    EXPECT_EQ(RunJob(Camera("2.20(RC)")).outcome, RowOutcome::kFailed);
    EXPECT_EQ(progress_.updates,
              (std::vector<std::string>{"GetVersionProgress||0", "NormalMode||-1"}));
}

// Bool times the two schemes gives four instances of every TEST_P above.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, VersionQuery,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CamWebAuth::kBasic,
                                                              CamWebAuth::kDigest)));

// The row carries an IPv6 address where nothing listens; the same row and context are queried
// twice, differing only in the ipv4Only flag, so the first call fails with ConfigurationFail and
// the second reaches the camera over IPv4.
TEST(VersionQueryAddress, Ipv4OnlyReachesTheCameraByIpv4) {
    ScriptedUpgradeCamera camera(false, CamWebAuth::kBasic);
    ASSERT_TRUE(camera.started);
    camera.Page("/asp-get/qvsvrinf.asp", "var SYS_VER='V2.20';");
    camera.Page("/admin/update.asp", UpdatePage(ProductCode('p', '0'), "rf_af"));
    // An empty version.js; the expected detail then shows the firmware version "2.20b" on both
    // lines.
    camera.Page("/version.js", "");
    UpgradeCamera row;
    row.cgi = camera.Cgi();
    row.cgi.ipv6Address = "::1/64";  // nothing listens there
    row.adminId = row.password = "admin";
    CancelToken cancel;
    AccessContext context = camera.Access().ContextFor(cancel);
    RecordedProgress progress;

    EXPECT_EQ(QueryCameraVersion(row, false, context, progress).statusKey, "ConfigurationFail");
    const VersionResult result = QueryCameraVersion(row, true, context, progress);
    EXPECT_EQ(result.statusKey, "UpdateConfirm");
    EXPECT_EQ(result.detail, "2.20b\n2.20b");
    EXPECT_EQ(result.components, std::vector<std::string>{"rf_af"});
}

}  // namespace
}  // namespace vistrel
