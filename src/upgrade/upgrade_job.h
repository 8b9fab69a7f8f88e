#pragma once

// One camera of the upgrade dialog or command, how its upgrade is chosen,
// the checks before a run, and the read-only jobs: the version query and
// the firmware check of each mode.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/batch_job.h"
#include "discovery/device_list.h"
#include "http/cgi_call.h"
#include "security/camera_job.h"
#include "security/text_key.h"
#include "upgrade/upgrade_log.h"
#include "upgrade/upgrade_requests.h"

namespace vistrel {

// One row, copied at the start of every run.
struct UpgradeCamera {
    ServerInfo info{};  // the search record (modelType, replyMark, ...)
    CgiCamera cgi;      // CgiCameraFrom(row)
    std::string model, mac, serverName;
    std::string ipText;       // dotted ipAddress, empty when 0 (the grid's IP column)
    std::string versionText;  // the list's "Version" column; "(RC)" marks recovery mode
    std::string adminId, password;
};
UpgradeCamera UpgradeCameraFrom(const DeviceRow& row);

enum class UpgradeMode { kNormal, kRecovery, kUpdate };
// "(RC)" in the version text: recovery; model type 'e': update; a p j o m f
// P u U v V t T: normal; any other type is upgraded as a 'p' over plain HTTP
// (the camera's record is changed accordingly).
UpgradeMode ChooseUpgradeMode(UpgradeCamera& camera);

// Row status texts that are not keys of section "UpgradeDlg".
inline constexpr const char* kVersionResultKey =
    "UpdateConfirm";  // section "Nodaris"; detail = web + '\n' + firmware
inline constexpr const char* kRawVersionKey =
    "RawVersion";  // detail = the camera's version text as it stands
inline constexpr const char* kProductCodeFailText = "PnCode Read Fail";  // literal text
// The firmware check found a file for every component; detail = the files, ", "-joined.
inline constexpr const char* kFileCheckOkKey = "FileCheckOK";

struct UpgradeOptions {
    bool ipv4Only = false;
    std::filesystem::path firmwareFolder;
    std::shared_ptr<UpgradeLog> log;  // may be empty
    // After the upgrade: clear the camera's settings (wins over nconfSave),
    // keep only its network settings, or leave it running without a restart.
    bool clearCfg = false;
    bool nconfSave = false;
    bool noReboot = false;
};

// What the version pages told about a camera.
struct VersionResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey, detail;
    UpgradeMode mode = UpgradeMode::kNormal;
    std::string webVersion, firmwareVersion, productCode, model;
    std::string componentText;  // read in recovery mode
    int revisionType = 0;
    std::optional<char> family;
    std::vector<std::string> components;
};

// "Get version": RowUpdate{statusKey, detail, percent}: "GetVersionProgress"
// at 0, then the result (kVersionResultKey or kRawVersionKey at 100,
// "NormalMode", "RecoveryMode", "AuthFail", "ConfigurationFail",
// "ParsingFail" or kProductCodeFailText).
BatchJob MakeVersionJob(UpgradeCamera camera, JobAccess access,
                        std::shared_ptr<VersionResult> result);

// The read-only phases of the mode's sequence (identify and file check). It
// sends nothing that changes a camera. On success statusKey is
// kFileCheckOkKey; otherwise the identify phase's status or "NotSupport",
// "FileCheck", "PathSpecalCharErr", "PathLengthOver".
struct ComponentFile {
    std::string component;
    std::string fileName;
};
struct FirmwareCheckResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey, detail;
    UpgradeMode mode = UpgradeMode::kNormal;
    std::vector<ComponentFile> files;
    VersionResult version;
    // The version as the server information page gave it, before the update
    // page was read: what the camera is compared with after the upgrade.
    std::string serverInfoVersion;
};
// The job reports "FirmVersionProgress" while it checks. options.ipv4Only
// or access.ipv4Only addresses the camera by IPv4.
BatchJob MakeFirmwareCheckJob(UpgradeCamera camera, UpgradeOptions options, JobAccess access,
                              std::shared_ptr<FirmwareCheckResult> result);

// The read-only phases of each mode on an open session, as the upgrade
// sequences begin. A component file must exist, be readable and hold bytes.
FirmwareCheckResult CheckNormalMode(UpgradeSession& session, const UpgradeOptions& options,
                                    IRowProgress& progress);
FirmwareCheckResult CheckRecoveryMode(UpgradeSession& session, const UpgradeOptions& options,
                                      IRowProgress& progress);
FirmwareCheckResult CheckUpdateMode(UpgradeSession& session, const UpgradeOptions& options,
                                    IRowProgress& progress);

// The first row that stops a run, with the message's argument.
struct StartCheckFailure {
    size_t row;
    TextKey key;
    std::string argument;
};
// Rows in order; per row: Message/EmptyPassword (argument: the row's IP
// text), Message/SecurityPwdInvalid for the factory password on a secured
// camera, UpgradeDlg/IncorrectString for ", ', ; or a control character in
// the password or the admin ID (both go inside request headers).
std::optional<StartCheckFailure> CheckUpgradeStart(std::span<const UpgradeCamera> cameras);

// The actions are offered while every row's password is non-empty and holds
// none of ", ' and ;.
bool PasswordsAllowUpgradeActions(std::span<const UpgradeCamera> cameras);

}  // namespace vistrel
