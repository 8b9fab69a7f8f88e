// The pages that tell a camera's firmware, on a bare camera: their exact
// texts in each form, the model code the configuration reads from the
// product code, and the pages a recovery firmware has.

#include <gtest/gtest.h>

#include <string>

#include "config/camera_pages.h"
#include "file_pages.h"
#include "firmware_pages.h"

namespace vistrel::camsim {
namespace {

CamWebRequest Request(const std::string& path) {
    CamWebRequest request;
    request.method = "GET";
    request.path = path;
    request.target = path;
    return request;
}

// A camera in normal mode with model type 'P' and model code "Q7", from which the product code is
// built unless one is set.
SimCamera Camera() {
    SimCamera camera;
    SetFieldText(camera.info.model, "NV-K300");
    SetFieldText(camera.info.serverName, "gate");
    SetFieldText(camera.info.version, "V4.20.1");
    camera.info.modelType = 'P';
    camera.config.modelCode = "Q7";
    return camera;
}

// The page lists KEY="..." or KEY='...' items, each ending ";\r\n", in a fixed order; components
// for 'P' are "rf_af" and REVG_TYPE is the revision, 0 here.
TEST(FirmwarePages, ServerInfoCarriesTheFirmwareItemsInTheAssignmentForm) {
    SimCamera camera = Camera();
    EXPECT_EQ(ServerInfoPage(Request(kServerInfoPath), camera).body,
              "SYF_MODEL=\"NV-K300\";\r\nSYF_VERSION=\"V4.20.1\";\r\n"
              "SYF_STR1=\"NSS0QVS1P2R3K4F5A6BQ77C8D9E0F1G2H3J4L50M\";\r\n"
              "SYF_STR2='rf_af';\r\nSYS_VER='V4.20.1';\r\nREVG_TYPE=0;\r\n"
              "SYF_NAME=\"gate\";\r\n");

    // Recovery mode adds "(RC)" to SYS_VER only, REVG_TYPE shows revision 2, index 8 of the
    // product code becomes the family and index 38 becomes '1' for digestCode; family 'g' gives
    // components "rf_tg".
    camera.firmware.mode = FirmwareMode::kRecovery;
    camera.firmware.revision = 2;
    camera.firmware.family = 'g';
    camera.firmware.digestCode = true;
    const std::string recovery = ServerInfoPage(Request(kServerInfoPath), camera).body;
    EXPECT_NE(recovery.find("SYF_STR1=\"NSS0QVS1g2R3K4F5A6BQ77C8D9E0F1G2H3J4L51M\";"),
              std::string::npos)
        << recovery;
    EXPECT_NE(recovery.find("SYF_STR2='rf_tg';\r\nSYS_VER='V4.20.1(RC)';\r\nREVG_TYPE=2;"),
              std::string::npos)
        << recovery;

    // A given product code is used as it is, even short; empty components and version are printed
    // empty, and recovery still adds "(RC)" after the bare "V".
    camera.firmware.productCode = "SHORT";
    camera.firmware.components = "";
    camera.firmware.firmwareVersion = "";
    const std::string given = ServerInfoPage(Request(kServerInfoPath), camera).body;
    EXPECT_NE(given.find("SYF_STR1=\"SHORT\";\r\nSYF_STR2='';\r\nSYS_VER='V(RC)';"),
              std::string::npos)
        << given;
}

// For every model code and digest setting, the configuration's parser must read back the same
// model code, and the product code stays 40 characters with 'P' at index 8.
TEST(FirmwarePages, TheConfigurationStillReadsTheModelCodeFromTheProductCode) {
    for (const char* code : {"Q7", "AB", "09"}) {
        for (const bool digest : {false, true}) {
            SimCamera camera = Camera();
            camera.config.modelCode = code;
            camera.firmware.digestCode = digest;
            const CamWebAnswer answer = ServerInfoPage(Request(kServerInfoPath), camera);
            EXPECT_EQ(ParseModelCode(answer.body), code) << answer.body;
            const std::string product = ProductCodeOf(camera);
            ASSERT_EQ(product.size(), 40u);
            EXPECT_EQ(product[8], 'P');
            EXPECT_EQ(product[38], digest ? '1' : '0');
        }
    }
}

// The new form gives SYS_VER without the leading "V"; the build form gives that same value as
// SYS_DATE, leaves SYS_VER out and adds "Build". SYS_MODEL gets a blank after the "-".
TEST(FirmwarePages, UpdatePageInItsNewAndBuildForms) {
    SimCamera camera = Camera();
    camera.firmware.webVersion = "1.0.7";
    const CamWebAnswer newer = UpdatePage(Request(kUpdatePagePath), camera);
    EXPECT_EQ(newer.status, 200);
    EXPECT_EQ(newer.body,
              "<html><head><title>Firmware Update</title>\r\n<script>\r\n"
              "var SYF_STR1 = \"NSS0QVS1P2R3K4F5A6BQ77C8D9E0F1G2H3J4L50M\";\r\n"
              "var SYS_MODEL = \"NV- K300\";\r\nvar SYF_STR2 = \"rf_af\";\r\n"
              "var SYS_VER = \"4.20.1\";\r\n"
              "</script></head>\r\n<body><h2>Firmware Update</h2>\r\n</body></html>\r\n");
    EXPECT_EQ(newer.body.find("Build"), std::string::npos);

    camera.firmware.updatePage = UpdatePageForm::kBuild;
    camera.firmware.components = "a_ker001a_rfs001";
    const std::string build = UpdatePage(Request(kUpdatePagePath), camera).body;
    EXPECT_NE(build.find("var SYF_STR2 = \"a_ker001a_rfs001\";\r\nvar SYS_DATE = \"4.20.1\";\r\n"),
              std::string::npos)
        << build;
    EXPECT_EQ(build.find("SYS_VER"), std::string::npos);
    EXPECT_NE(build.find("Build"), std::string::npos);

    // The version script uses webVersion when set and otherwise the firmware version without its
    // "V".
    EXPECT_EQ(VersionScript(Request(kVersionScriptPath), camera).body,
              "var version = ( \"1.0.7\" );\r\n");
    camera.firmware.webVersion.reset();
    EXPECT_EQ(VersionScript(Request(kVersionScriptPath), camera).body,
              "var version = ( \"4.20.1\" );\r\n");
}

// In recovery mode only server info and file upload of these paths are served; the update page,
// version script and system command page are served in normal mode.
TEST(FirmwarePages, RecoveryFirmwareHasOnlyItsOwnPages) {
    for (const char* path : {kServerInfoPath, kFileUploadPath}) {
        EXPECT_TRUE(ServedInMode(FirmwareMode::kRecovery, path)) << path;
    }
    for (const char* path : {kUpdatePagePath, kVersionScriptPath, kSystemCommandPath}) {
        EXPECT_FALSE(ServedInMode(FirmwareMode::kRecovery, path)) << path;
        EXPECT_TRUE(ServedInMode(FirmwareMode::kNormal, path)) << path;
    }
}

}  // namespace
}  // namespace vistrel::camsim
