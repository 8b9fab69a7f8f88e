/*
 * Serves the firmware upgrade pages against the camera's FirmwareModel. The flash CGIs record a
 * flash write only for an upload the model holds whole, and other CGIs just set the stream-stopped
 * and update-mode flags. Each state page advances its own sequence with Next and prints that
 * value. RefreshPage serves one of two state pages, chosen by the last one served, so what a
 * refresh shows depends on which state page was polled before it.
 */
#include "upgrade_pages.h"

#include <string>

#include "camera_cgi.h"

namespace vistrel::camsim {

namespace {

// An unparseable query and a missing key both give an empty string, which WriteToFlash treats as
// no path.
std::string QueryValue(const CamWebRequest& request, const std::string& key) {
    const auto query = ParseCgiQuery(request.query);
    if (!query) {
        return {};
    }
    const auto it = query->find(key);
    return it == query->end() ? std::string() : it->second;
}

CamWebAnswer WriteToFlash(const CamWebRequest& request, const std::string& key, SimCamera& camera) {
    const std::string path = QueryValue(request, key);
    // An empty path or one not wholly uploaded records nothing, yet the answer is the same plain
    // success.
    if (!path.empty() && HasWholeUpload(camera.firmware, path)) {
        camera.firmware.flashWrites.push_back(path);
    }
    return TextAnswer();
}

CamWebAnswer StatePageAnswer(std::string text) {
    return {200, "OK", "text/html", std::move(text)};
}

}  // namespace

CamWebAnswer ChangeFlashCgi(const CamWebRequest& request, SimCamera& camera) {
    return WriteToFlash(request, "FilePath", camera);
}

CamWebAnswer RecoverFirmwareCgi(const CamWebRequest& request, SimCamera& camera) {
    return WriteToFlash(request, "UploadFile", camera);
}

CamWebAnswer WriteLocalFlashCgi(const CamWebRequest&, SimCamera& camera) {
    if (HasWholeUpload(camera.firmware)) {
        // This CGI names no path, so it checks for any whole upload and records the fixed entry
        // "local".
        camera.firmware.flashWrites.push_back("local");
    }
    return TextAnswer();
}

CamWebAnswer StopStreamCgi(const CamWebRequest&, SimCamera& camera) {
    camera.firmware.streamStopped = true;
    return TextAnswer();
}

CamWebAnswer UpdateModeCgi(const CamWebRequest&, SimCamera& camera) {
    camera.firmware.updateMode = true;
    return TextAnswer();
}

CamWebAnswer UpgradeStatePage(const CamWebRequest&, SimCamera& camera) {
    // Marking this page makes later refreshes keep serving progress.
    camera.firmware.lastStatePage = StatePage::kProgress;
    // Each call advances the sequence, so successive polls read successive values.
    return StatePageAnswer("PROGRESS=" + std::to_string(camera.firmware.progress.Next()) + ";\r\n");
}

CamWebAnswer UpdateStatusPage(const CamWebRequest&, SimCamera& camera) {
    camera.firmware.lastStatePage = StatePage::kUpdateStatus;
    return StatePageAnswer(
        "UPDATE_STATUS = " + std::to_string(camera.firmware.updateStatus.Next()) + ";\r\n");
}

CamWebAnswer RecoverStatePage(const CamWebRequest&, SimCamera& camera) {
    // lastStatePage is left alone here, so a refresh never turns into this page.
    return StatePageAnswer("RECOVER_STATE=" + std::to_string(camera.firmware.recoverState.Next()) +
                           ";\r\n");
}

CamWebAnswer RefreshPage(const CamWebRequest& request, SimCamera& camera) {
    const FirmwareModel& firmware = camera.firmware;
    // Before any state page, update mode or family 'b' picks update status and anything else picks
    // progress. Afterwards the last page served wins: after UpgradeStatePage, a refresh in update
    // mode still serves progress.
    const bool updateStatus = firmware.lastStatePage == StatePage::kNone
                                  ? firmware.updateMode || FamilyOf(camera) == 'b'
                                  : firmware.lastStatePage == StatePage::kUpdateStatus;
    // Standing in for a page keeps that page the one running.
    return updateStatus ? UpdateStatusPage(request, camera) : UpgradeStatePage(request, camera);
}

std::span<const ConfigPageEntry> UpgradePages() {
    // The reboot path answers plain success and changes no state.
    static constexpr ConfigPageEntry kPages[] = {
        {kChangeFlashPath, ChangeFlashCgi},
        {kChangeFlash2Path, ChangeFlashCgi},
        {kRecoverRevAPath, RecoverFirmwareCgi},
        {kRecoverRevGPath, RecoverFirmwareCgi},
        {kRecoverRevHPath, RecoverFirmwareCgi},
        {kStopStreamPath, StopStreamCgi},
        {kUpdateModePath, UpdateModeCgi},
        {kWriteLocalFlashPath, WriteLocalFlashCgi},
        {kUpgradeStatePath, UpgradeStatePage},
        {kUpdateStatusPath, UpdateStatusPage},
        {kRefreshPath, RefreshPage},
        {kRecoverStatePath, RecoverStatePage},
        {kUpgradeRebootPath, [](const CamWebRequest&, SimCamera&) { return TextAnswer(); }},
    };
    return kPages;
}

}  // namespace vistrel::camsim
