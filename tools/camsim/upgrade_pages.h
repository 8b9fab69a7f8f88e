#pragma once

// The pages an upgrade drives a camera's flash with: the flash change, the
// recovery and update-mode CGIs, and the progress pages, whose values follow
// the camera's scripts one step per poll. The restart page lives with the
// fleet's servers (fleet_web.h), which it stops.

#include <span>
#include <string_view>

#include "camera_config.h"

namespace vistrel::camsim {

inline constexpr const char* kChangeFlashPath = "/goform/admin/chgFlash";
inline constexpr const char* kChangeFlash2Path = "/goform/admin/chgFlash2";
inline constexpr const char* kRecoverRevAPath = "/cgi-bin/admin/recover_firmware_reva.cgi";
inline constexpr const char* kRecoverRevGPath = "/cgi-bin/admin/recover_firmware_revg.cgi";
inline constexpr const char* kRecoverRevHPath = "/cgi-bin/admin/recover_firmware_revh.cgi";
inline constexpr const char* kStopStreamPath = "/cgi-bin/admin/StopH264.cgi";
inline constexpr const char* kUpdateModePath = "/cgi-bin/admin/SetUpdateMode.cgi";
inline constexpr const char* kWriteLocalFlashPath = "/cgi-bin/admin/CallWriteLocalFlash.cgi";
inline constexpr const char* kUpgradeStatePath = "/asp-get/qv_upgrade_state.asp";
inline constexpr const char* kUpdateStatusPath = "/asp-get/qvupdatepost.asp";
inline constexpr const char* kRefreshPath = "/admin/dm365_refresh.asp";
inline constexpr const char* kRecoverStatePath = "/asp-get/qvrcstate.asp";
inline constexpr const char* kUpgradeRebootPath = "/admin/upgreboot.asp";
inline constexpr const char* kRebootPath = "/cgi-bin/admin/qvreboot.cgi";

// FilePath (chgFlash) or UploadFile (recovery) names a file: written to
// flash when it was uploaded whole. Answered OK either way.
CamWebAnswer ChangeFlashCgi(const CamWebRequest& request, SimCamera& camera);
CamWebAnswer RecoverFirmwareCgi(const CamWebRequest& request, SimCamera& camera);
// Writes the uploaded file to flash when there is one.
CamWebAnswer WriteLocalFlashCgi(const CamWebRequest& request, SimCamera& camera);
CamWebAnswer StopStreamCgi(const CamWebRequest& request, SimCamera& camera);
CamWebAnswer UpdateModeCgi(const CamWebRequest& request, SimCamera& camera);
// PROGRESS=n; / UPDATE_STATUS = n; / RECOVER_STATE=n;, the script's next value.
CamWebAnswer UpgradeStatePage(const CamWebRequest& request, SimCamera& camera);
CamWebAnswer UpdateStatusPage(const CamWebRequest& request, SimCamera& camera);
CamWebAnswer RecoverStatePage(const CamWebRequest& request, SimCamera& camera);
// Either of the two above: the one polled last, else the update status in
// update mode or for family 'b', else the progress.
CamWebAnswer RefreshPage(const CamWebRequest& request, SimCamera& camera);

std::span<const ConfigPageEntry> UpgradePages();

}  // namespace vistrel::camsim
