// The firmware model of a camera: what the fleet key "firmware" sets, what
// follows from the camera when it is left out, and the complaints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fleet.h"

namespace vistrel::camsim {
namespace {

// The given camera objects go inside the "cameras" array of a fleet document; on failure the
// result is empty and error holds the message.
std::optional<Fleet> ParseCameras(const std::string& cameras, std::string& error) {
    return ParseFleetJson(R"({"cameras": [)" + cameras + "]}", error);
}

// Without a "firmware" key, each part follows from the camera entry: family from modelType, shown
// version from "version" without its leading "V", and a next version with the last number raised
// by one (4.51.7 to 4.51.8).
TEST(FirmwareKey, DefaultsFollowTheCamera) {
    std::string error;
    const auto fleet = ParseCameras(R"j({"mac": "0A1B2C000001", "modelType": "u",
                                        "version": "V4.51.7", "modelCode": "Q7"},
                                       {"mac": "0A1B2C000002", "version": "V2.10(RC)"},
                                       {"mac": "0A1B2C000003", "version": "V2.10(RC)",
                                        "modelType": "e", "firmware": {"mode": "normal"}})j",
                                    error);
    ASSERT_TRUE(fleet) << error;
    const SimCamera& u = fleet->cameras[0];
    // Model type 'u' gives components "rf_ea" and a product code carrying 'u'; the restart takes 2
    // seconds by default.
    EXPECT_EQ(FamilyOf(u), 'u');
    EXPECT_EQ(ProductCodeOf(u), "NSS0QVS1u2R3K4F5A6BQ77C8D9E0F1G2H3J4L50M");
    EXPECT_EQ(ComponentsOf(u), "rf_ea");
    EXPECT_EQ(ShownFirmwareVersion(u), "4.51.7");
    EXPECT_EQ(WebVersionOf(u), "4.51.7");
    EXPECT_EQ(NewFirmwareVersionOf(u), "4.51.8");
    EXPECT_EQ(u.firmware.mode, FirmwareMode::kNormal);
    EXPECT_EQ(u.firmware.restartSeconds, 2);

    // A model type that names no family gives family 'p'; "(RC)" in the
    // listed version means recovery mode unless the key says otherwise.
    const SimCamera& listedRecovery = fleet->cameras[1];
    // "(RC)" stays in the shown version but is dropped before the next version is counted: 2.10
    // gives 2.11.
    EXPECT_EQ(FamilyOf(listedRecovery), 'p');
    EXPECT_EQ(listedRecovery.firmware.mode, FirmwareMode::kRecovery);
    EXPECT_EQ(ShownFirmwareVersion(listedRecovery), "2.10(RC)");
    EXPECT_EQ(NewFirmwareVersionOf(listedRecovery), "2.11");
    const SimCamera& answersNormally = fleet->cameras[2];
    // An explicit "mode": "normal" overrides the recovery mode that "(RC)" would give; family 'e'
    // has empty components.
    EXPECT_EQ(answersNormally.firmware.mode, FirmwareMode::kNormal);
    EXPECT_EQ(FamilyOf(answersNormally), 'e');
    EXPECT_EQ(ComponentsOf(answersNormally), "");
}

// Every key is set here. The family comes from the product code itself, 'g' at index 8 of
// "ABCDEFGHgIJ", which is why no "family" key stands beside it.
TEST(FirmwareKey, KeysSetEveryPart) {
    std::string error;
    const auto fleet = ParseCameras(R"({"mac": "0A1B2C000001", "firmware": {
        "productCode": "ABCDEFGHgIJ", "components": "rf_tgrf_xx", "revision": 2,
        "webVersion": "1.0.7", "firmwareVersion": "3.1 beta", "newFirmwareVersion": "3.2",
        "updatePage": "build", "restartSeconds": 0, "progressScript": [5, 95],
        "updateStatusScript": [0], "recoverStateScript": [1], "sizeKey": "kb",
        "uploadOpenFails": true, "uploadWriteFails": true, "uploadWrongSize": true,
        "uploadDelayMs": 20, "uploadThrottleKBps": 64, "neverComesBack": true,
        "dropBeforeRebootAnswer": true}},
        {"mac": "0A1B2C000002", "firmware": {"family": "c", "digestCode": true}})",
                                    error);
    ASSERT_TRUE(fleet) << error;
    const SimCamera& camera = fleet->cameras[0];
    const FirmwareModel& f = camera.firmware;
    EXPECT_EQ(ProductCodeOf(camera), "ABCDEFGHgIJ");
    EXPECT_EQ(FamilyOf(camera), 'g');
    EXPECT_EQ(ComponentsOf(camera), "rf_tgrf_xx");
    EXPECT_EQ(f.revision, 2);
    EXPECT_EQ(WebVersionOf(camera), "1.0.7");
    EXPECT_EQ(ShownFirmwareVersion(camera), "3.1 beta");
    EXPECT_EQ(NewFirmwareVersionOf(camera), "3.2");
    EXPECT_EQ(f.updatePage, UpdatePageForm::kBuild);
    EXPECT_EQ(f.restartSeconds, 0);
    EXPECT_EQ(f.progress.values, (std::vector<int>{5, 95}));
    EXPECT_EQ(f.updateStatus.values, (std::vector<int>{0}));
    EXPECT_EQ(f.recoverState.values, (std::vector<int>{1}));
    EXPECT_EQ(f.sizeKey, UploadSizeKey::kKilobytes);
    EXPECT_TRUE(f.faults.uploadOpenFails && f.faults.uploadWriteFails && f.faults.uploadWrongSize &&
                f.faults.neverComesBack && f.faults.dropBeforeRebootAnswer);
    EXPECT_EQ(f.faults.uploadDelayMs, 20);
    EXPECT_EQ(f.faults.uploadThrottleKBps, 64);

    // Without a product code, the built one carries the given family at index 8 and '1' at index
    // 38 for digestCode; family 'c' gives components "rf_b".
    const SimCamera& c = fleet->cameras[1];
    EXPECT_EQ(ProductCodeOf(c).substr(8, 1), "c");
    EXPECT_EQ(ProductCodeOf(c)[38], '1');
    EXPECT_EQ(ComponentsOf(c), "rf_b");
}

// A 15-character version with no newFirmwareVersion is refused with a request for one, while 16
// characters are refused for length; an empty script list and a list holding a string are both
// refused.
TEST(FirmwareKey, ErrorsNameTheKeyAndWhatItTakes) {
    const struct {
        const char* firmware;
        const char* why;
    } cases[] = {
        {R"("p")", R"("firmware" takes an object such as {"family": "p"}, not "p")"},
        {R"({"famliy": "p"})",
         R"("firmware": unknown key "famliy" (vistrel-camsim --help lists the keys))"},
        {R"({"family": "pp"})", R"("firmware": "family" takes one character, not "pp")"},
        {R"({"family": "7"})", R"("firmware": "family" takes one letter such as "p", not "7")"},
        {R"({"productCode": "ABCDEFGHpIJ", "family": "p"})",
         R"("firmware": "family" takes no value beside "productCode", which holds it, not "p")"},
        {R"({"productCode": "A;B"})",
         R"("firmware": "productCode" takes printable text without quotes or ';', not "A;B")"},
        {R"({"components": "rf_af'"})",
         R"("firmware": "components" takes printable text without quotes or ';', not "rf_af'")"},
        {R"({"firmwareVersion": "1234567890123456"})",
         R"("firmware": "firmwareVersion" has at most 15 characters, not 16)"},
        {R"({"firmwareVersion": "123456789012345"})",
         R"("firmware": "newFirmwareVersion" is needed: the current version has no room for the next)"},
        {R"({"revision": 10})",
         R"("firmware": "revision" takes a whole number from 0 to 9, not 10)"},
        {R"({"mode": "rescue"})",
         R"("firmware": "mode" takes "normal" or "recovery", not "rescue")"},
        {R"({"updatePage": "old"})",
         R"("firmware": "updatePage" takes "new" or "build", not "old")"},
        {R"({"sizeKey": "KB"})", R"("firmware": "sizeKey" takes "bytes" or "kb", not "KB")"},
        {R"({"restartSeconds": -1})",
         R"("firmware": "restartSeconds" takes a whole number from 0 to 600, not -1)"},
        {R"({"progressScript": []})",
         R"("firmware": "progressScript" takes a list of 1 to 1000 whole numbers from 0 to 999, such as [10, 50, 90], not an array)"},
        {R"({"updateStatusScript": [2, "1"]})",
         R"("firmware": "updateStatusScript" takes a list of 1 to 1000 whole numbers from 0 to 999, such as [10, 50, 90], not an array)"},
        {R"({"uploadThrottleKBps": 1.5})",
         R"("firmware": "uploadThrottleKBps" takes a whole number from 0 to 1000000, not 1.5)"},
        {R"({"neverComesBack": 1})", R"("firmware": "neverComesBack" takes true or false, not 1)"},
    };
    // The first camera is valid, so the error must come from the second, with its index and mac as
    // prefix.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(
            ParseCameras(R"({"mac": "0A1B2C000001"}, {"mac": "0A1B2C000002", "firmware": )" +
                             std::string(c.firmware) + "}",
                         error))
            << c.firmware;
        EXPECT_EQ(error, "cameras[1] (0A1B2C000002): " + std::string(c.why)) << c.firmware;
    }
}

// The new version appears after one or three reads of a script ending at 90, but not after reading
// a script that ends at 40, nor with no read at all, nor without a flash write.
TEST(FirmwareRestart, NewVersionOnlyWhenTheInstallGetsToItsEnd) {
    // A whole upload installed by the post-update script, then a restart
    // after the progress page was read this many times.
    struct Case {
        const char* name;
        std::vector<int> progress;
        size_t polls;
        bool flashWritten;
        std::string versionAfter;
    };
    const Case cases[] = {
        {"progress ran to its end", {10, 50, 90}, 3, true, "2.11"},
        {"restarted while installing", {10, 50, 90}, 1, true, "2.11"},
        {"progress stuck below the end", {10, 40}, 2, true, "2.10"},
        {"progress never read", {10, 50, 90}, 0, true, "2.10"},
        {"nothing installed", {10, 50, 90}, 1, false, "2.10"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto fleet = ParseCameras(R"({"mac": "0A1B2C000001", "version": "V2.10"})", error);
        ASSERT_TRUE(fleet) << error;
        SimCamera& camera = fleet->cameras[0];
        FirmwareModel& firmware = camera.firmware;
        // Fields in order: path, byte count, hash and whether the upload arrived whole.
        firmware.uploads.push_back({"/fw.bin", 4, 1, true});
        if (c.flashWritten) {
            firmware.flashWrites.push_back("/usr/sbin/qvupdatepost.sh");
        }
        firmware.progress = StateScript{c.progress};
        // Each read advances the script and marks the progress page as the last state page read.
        for (size_t poll = 0; poll < c.polls; ++poll) {
            firmware.progress.Next();
            firmware.lastStatePage = StatePage::kProgress;
        }
        // Whatever the version outcome, the restart clears the upload list and counts exactly one
        // restart.
        Restart(camera);
        EXPECT_EQ(FirmwareVersionOf(camera), c.versionAfter) << c.name;
        EXPECT_TRUE(firmware.uploads.empty()) << c.name;
        EXPECT_EQ(firmware.restarts, 1) << c.name;
    }
}

}  // namespace
}  // namespace vistrel::camsim
