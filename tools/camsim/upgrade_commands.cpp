/*
 * Recognises the commands an upgrade sends by exact match against two fixed lists. Each recognised
 * command goes into the camera's command log as done, and nothing is run. A post-update script
 * also counts as a flash write, but only when the firmware model reports a whole upload. Any other
 * command gives nullopt and is left to the caller.
 */
#include "upgrade_commands.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "camera_config.h"

namespace vistrel::camsim {

namespace {

// The scripts that install the uploaded files after a normal-mode upload.
constexpr std::string_view kPostUpdateScripts[] = {
    "/usr/sbin/qvupdatepost.sh",
    "/usr/sbin/r4qvupdate4web.sh",
};

// Every other command of the upgrade, as the camera receives it decoded.
constexpr std::string_view kOtherCommands[] = {
    "/bin/kill `/sbin/pidof hellowebs`",
    "/opt/nss/bin/clear_qv_up.sh",
    "rm -rf /ri.tar.gz /si.tar.gz /wi.tar.gz /ci.tar.gz /fes.tar.gz",
    "rm -rf /qvupdate.log /qvupdate_done /uploadfile /a_ker* /a_rfs* /a_sys* /a_web*",
    "rm -rf /libnetsnmp* /mibs /notify_run",
    "rm -rf /usr/local/share/snmp;rm -rf /lib/*snmp* /opt/nss/bin/snmp*",
    "rm /web/SmartPackage.cab",
    "/usr/sbin/fuc -r ci",
    "/usr/sbin/fuc -r wi",
    "/usr/sbin/fuc -r si",
    "/usr/sbin/fuc -r ri",
    "sync",
    "/usr/sbin/savecfg",
    "/usr/sbin/clearcfg",
    "/usr/sbin/nconfsave",
};

// Matching is whole-string, so an extra blank or argument makes a command unknown.
bool IsOneOf(std::string_view command, const auto& list) {
    return std::find(std::begin(list), std::end(list), command) != std::end(list);
}

}  // namespace

std::optional<CamWebAnswer> RunUpgradeCommand(const std::string& command, SimCamera& camera) {
    const bool postUpdate = IsOneOf(command, kPostUpdateScripts);
    if (!postUpdate && !IsOneOf(command, kOtherCommands)) {
        return std::nullopt;
    }
    FirmwareModel& firmware = camera.firmware;
    // Without a whole upload the script still answers success and is logged, but no flash write is
    // recorded.
    if (postUpdate && HasWholeUpload(firmware)) {
        firmware.flashWrites.push_back(command);
    }
    // Recognised commands are always logged as kDone, whatever state the firmware model is in.
    camera.config.commands.push_back({command, SystemCommand::Outcome::kDone});
    return TextAnswer();
}

}  // namespace vistrel::camsim
