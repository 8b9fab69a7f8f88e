// The flash and progress pages on a bare camera: scripts that advance per
// poll, the refresh page standing in for either, flash writes only of whole
// uploads, and what a restart brings back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upgrade_pages.h"

namespace vistrel::camsim {
namespace {

// Builds a GET request whose target is the bare path when the query is empty and otherwise path +
// "?" + query; for example, path "/x" with query "Jig=1" gives the target "/x?Jig=1".
CamWebRequest Request(const std::string& path, const std::string& query = "") {
    CamWebRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = query.empty() ? path : path + "?" + query;
    return request;
}

// Sends one GET to the page and keeps only its body. Each call therefore counts as one poll and
// moves that page's script on by one step.
std::string Poll(ConfigPage page, SimCamera& camera, const char* path) {
    return page(Request(path), camera).body;
}

// The test expects each script to give its next value on each poll and then repeat its last value.
// The progress page gives 10, 50 and 90, then 90 again on the fourth poll.
TEST(UpgradePages, ScriptsAdvanceOnePollAtATimeAndKeepTheirLastValue) {
    SimCamera camera;
    const std::vector<std::string> progress = {"PROGRESS=10;\r\n", "PROGRESS=50;\r\n",
                                               "PROGRESS=90;\r\n", "PROGRESS=90;\r\n"};
    for (const std::string& expected : progress) {
        EXPECT_EQ(Poll(UpgradeStatePage, camera, kUpgradeStatePath), expected);
    }
    // After the fourth poll the progress script must report itself finished, so the repeated last
    // value is what a finished script answers.
    EXPECT_TRUE(camera.firmware.progress.Finished());
    // The update-status script counts down 2, 1, 0 and then stays at 0. It runs on the same
    // camera, whose progress script has already ended.
    for (const char* expected : {"UPDATE_STATUS = 2;\r\n", "UPDATE_STATUS = 1;\r\n",
                                 "UPDATE_STATUS = 0;\r\n", "UPDATE_STATUS = 0;\r\n"}) {
        EXPECT_EQ(Poll(UpdateStatusPage, camera, kUpdateStatusPath), expected);
    }
    // The recover state stays 0 for two polls and turns 1 only on the third. The restart test
    // relies on this when it tells 2 polls from 3.
    for (const char* expected :
         {"RECOVER_STATE=0;\r\n", "RECOVER_STATE=0;\r\n", "RECOVER_STATE=1;\r\n"}) {
        EXPECT_EQ(Poll(RecoverStatePage, camera, kRecoverStatePath), expected);
    }
}

// Each case sets the firmware's last state page, update mode and family. The refresh page must
// answer with the body of whichever script that state selects.
TEST(UpgradePages, RefreshPageStandsForTheProgressPageThatRuns) {
    const struct {
        StatePage last;
        bool updateMode;
        char family;
        const char* body;
    } cases[] = {
        {StatePage::kNone, false, 'p', "PROGRESS=10;\r\n"},
        {StatePage::kNone, true, 'p', "UPDATE_STATUS = 2;\r\n"},
        {StatePage::kNone, false, 'b', "UPDATE_STATUS = 2;\r\n"},
        {StatePage::kProgress, true, 'b', "PROGRESS=10;\r\n"},
        {StatePage::kUpdateStatus, false, 'p', "UPDATE_STATUS = 2;\r\n"},
    };
    // Each case uses a fresh camera, so no script position carries over from one case to the next.
    // With no last page, family 'p' outside update mode gives PROGRESS, while update mode or
    // family 'b' gives UPDATE_STATUS. A page that has already run wins over both: kProgress with
    // update mode and 'b' still gives PROGRESS.
    for (const auto& c : cases) {
        SimCamera camera;
        camera.firmware.lastStatePage = c.last;
        camera.firmware.updateMode = c.updateMode;
        camera.firmware.family = c.family;
        EXPECT_EQ(Poll(RefreshPage, camera, kRefreshPath), c.body) << c.family;
    }
    // One script runs on, whichever page is asked.
    SimCamera camera;
    // One poll of the progress page moves the shared script to its second step. The refresh page
    // then answers 50, not 10.
    Poll(UpgradeStatePage, camera, kUpgradeStatePath);
    EXPECT_EQ(Poll(RefreshPage, camera, kRefreshPath), "PROGRESS=50;\r\n");
}

TEST(UpgradePages, OnlyAWholeUploadOfTheNamedFileIsWrittenToFlash) {
    SimCamera camera;
    // Only the upload whose last field is true may reach flash: "/rf_af.bin" qualifies and
    // "/cut.bin" does not.
    camera.firmware.uploads = {{"/rf_af.bin", 10, 1, true}, {"/cut.bin", 5, 2, false}};
    // The "%s" is replaced by each file name in turn, so FilePath becomes "/cut.bin", "/other.bin"
    // or "/rf_af.bin".
    const std::string query = "Target=RepoFile&FilePath=/%s&QvMkChg=YES&CgiVer=0x0001";
    for (const char* name : {"cut.bin", "other.bin", "rf_af.bin"}) {
        std::string q = query;
        // Replaces exactly the two characters of "%s"; find returns the position of the first
        // occurrence.
        q.replace(q.find("%s"), 2, name);
        // Both CGIs answer 200 even for files they do not write, so the test checks flashWrites
        // rather than the status.
        EXPECT_EQ(ChangeFlashCgi(Request(kChangeFlash2Path, q), camera).status, 200);
        EXPECT_EQ(RecoverFirmwareCgi(Request(kRecoverRevGPath, std::string("UploadFile=/") + name),
                                     camera)
                      .status,
                  200);
    }
    // One write per CGI for "/rf_af.bin". The partial upload "/cut.bin" and "/other.bin", which
    // has no upload at all, leave nothing.
    EXPECT_EQ(camera.firmware.flashWrites, (std::vector<std::string>{"/rf_af.bin", "/rf_af.bin"}));

    SimCamera updateMode;
    // On a camera not yet in update mode with its stream still running, a local flash write
    // records nothing.
    WriteLocalFlashCgi(Request(kWriteLocalFlashPath), updateMode);
    EXPECT_TRUE(updateMode.firmware.flashWrites.empty());
    updateMode.firmware.uploads = {{"/e1.bin", 10, 1, true}};
    // Jig=1 switches to update mode and StopH264=1 stops the stream. Only after both does the
    // local write record the entry "local".
    UpdateModeCgi(Request(kUpdateModePath, "Jig=1"), updateMode);
    StopStreamCgi(Request(kStopStreamPath, "StopH264=1"), updateMode);
    WriteLocalFlashCgi(Request(kWriteLocalFlashPath), updateMode);
    EXPECT_EQ(updateMode.firmware.flashWrites, (std::vector<std::string>{"local"}));
    EXPECT_TRUE(updateMode.firmware.updateMode && updateMode.firmware.streamStopped);
}

// A restart brings the new version only when all three conditions held: an upload, a flash change,
// and a recover script polled through to its end.
TEST(UpgradePages, ARestartBringsTheNewVersionOnlyAfterUploadFlashAndProgress) {
    const struct {
        const char* what;
        bool upload, flash;
        int polls;
        bool upgraded;
    } cases[] = {
        {"complete", true, true, 3, true},
        {"no upload", false, false, 3, false},
        {"no flash change", true, false, 3, false},
        {"progress not at its end", true, true, 2, false},
    };
    // Each case starts from a fresh camera in recovery mode showing "V4.20.9(RC)".
    for (const auto& c : cases) {
        SimCamera camera;
        SetFieldText(camera.info.version, "V4.20.9(RC)");
        camera.firmware.mode = FirmwareMode::kRecovery;
        if (c.upload) {
            camera.firmware.uploads = {{"/rf_af.bin", 10, 1, true}};
        }
        if (c.flash) {
            // The flash change goes through the RecoverRev A path with the uploaded file's name.
            RecoverFirmwareCgi(Request(kRecoverRevAPath, "UploadFile=/rf_af.bin"), camera);
        }
        // Three polls reach RECOVER_STATE=1, as the first test shows, while two leave it at 0.
        // This is what separates the "progress not at its end" case.
        for (int i = 0; i < c.polls; ++i) {
            Poll(RecoverStatePage, camera, kRecoverStatePath);
        }
        Restart(camera);
        // The stored version keeps its leading "V", and ShownFirmwareVersion is expected to show
        // the same text without it.
        EXPECT_EQ(FieldText(camera.info.version), c.upgraded ? "V4.20.10" : "V4.20.9(RC)")
            << c.what;
        EXPECT_EQ(ShownFirmwareVersion(camera), c.upgraded ? "4.20.10" : "4.20.9(RC)") << c.what;
        EXPECT_EQ(camera.firmware.mode,
                  c.upgraded ? FirmwareMode::kNormal : FirmwareMode::kRecovery)
            << c.what;
        // A restart forgets the upgrade: the next one starts over.
        EXPECT_TRUE(camera.firmware.uploads.empty() && camera.firmware.flashWrites.empty());
        // The restart also resets the recover script's poll count and adds exactly one restart.
        EXPECT_EQ(camera.firmware.recoverState.polls, 0u);
        EXPECT_EQ(camera.firmware.restarts, 1);
    }
}

}  // namespace
}  // namespace vistrel::camsim
