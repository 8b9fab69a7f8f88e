/*
 * Checks, before an upgrade, that a camera can be identified and that the firmware folder holds a
 * usable file for each component it needs, and wraps that check as a batch job. CheckFirmware
 * picks recovery, update or normal mode with ChooseUpgradeMode, builds a session and runs the
 * matching check. The check fills a FirmwareCheckResult whose outcome, status key and detail the
 * job reports to the row. CheckUpgradeStart and PasswordsAllowUpgradeActions screen the passwords
 * and admin ids of a list of cameras.
 */
#include "upgrade/upgrade_job.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#include "access/camera_target.h"
#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"
#include "platform/thread_priority.h"
#include "security/password_policy.h"
#include "upgrade/firmware_files.h"
#include "upgrade/upgrade_pages.h"
#include "upgrade/version_query.h"

namespace vistrel {

namespace {

// Model types that keep their own type in the normal sequence; ChooseUpgradeMode turns '\0' and
// any type not listed here, other than 'e', into 'p'.
constexpr std::string_view kNormalModeTypes = "apjomfPuUvVtT";
// Families the recovery firmware can write.
constexpr std::string_view kRecoveryFamilies = "ghjomapPfuUvVtT";
// CheckUpgradeStart refuses a secured camera whose password equals this text.
constexpr const char* kFactoryPassword = "qzkv";
// Pause between the stages of CheckRecoveryMode.
constexpr auto kRecoveryPause = std::chrono::seconds(1);

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// PasswordsAllowUpgradeActions applies only this test, without the control-character one.
bool HasQuoteOrSemicolon(std::string_view text) {
    return text.find_first_of("\"';") != std::string_view::npos;
}

bool HasControlCharacter(std::string_view text) {
    // 0x00–0x1F and 0x7F are the ASCII control characters; the cast keeps bytes above 0x7F from
    // reading as negative chars and being caught by the first test.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Texts that go into a request's headers or credentials.
bool IsIncorrectString(std::string_view text) {
    return HasQuoteOrSemicolon(text) || HasControlCharacter(text);
}

// Returns the result itself, so a function returning FirmwareCheckResult by value can write return
// Fail(result, ...).
FirmwareCheckResult& Fail(FirmwareCheckResult& result, std::string statusKey,
                          std::string detail = "") {
    result.outcome = RowOutcome::kFailed;
    result.statusKey = std::move(statusKey);
    result.detail = std::move(detail);
    return result;
}

// Carries over the status and detail that the version query left in result.version.
FirmwareCheckResult& FailFromVersion(FirmwareCheckResult& result) {
    return Fail(result, result.version.statusKey, result.version.detail);
}

// The recovery firmware takes any rf_ea file: family 'u' skips its version gate there.
ComponentMatch MatchRecoveryFile(char family, std::string_view entry,
                                 const std::vector<std::string>& listing) {
    // Every family except 'u' uses the normal matcher; for 'u' only an entry containing rf_ea gets
    // a file name, and any other entry returns the default match.
    if (family != 'u') {
        return MatchComponentFile(family, entry, listing);
    }
    ComponentMatch match;
    if (Contains(entry, "rf_ea")) {
        match.fileName = FindFirmwareFile(entry, listing);
        match.target = "RepoFile";
        match.displayName = "firmware";
    }
    return match;
}

using Matcher = ComponentMatch (*)(char, std::string_view, const std::vector<std::string>&);

// A file the upload could not send whole: gone, unreadable or empty.
bool IsUsableFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The error_code overload of file_size does not throw; the open test catches a file that
    // exists but cannot be read.
    return !error && size > 0 && std::ifstream(path, std::ios::binary).is_open();
}

// The file of every component, or false with the reason the first one has none.
bool CheckComponentFiles(FirmwareCheckResult& result, char family,
                         const std::filesystem::path& folder, Matcher match) {
    // The folder is listed once and every component is matched against that same listing.
    const std::vector<std::string> listing = ListFirmwareFolder(folder);
    // Stops at the first component without a usable file; files found for earlier components stay
    // in result.files.
    for (const std::string& entry : result.version.components) {
        const ComponentMatch found = match(family, entry, listing);
        if (!found.supported) {
            Fail(result, "NotSupport", entry);
            return false;
        }
        if (found.fileName.empty()) {
            Fail(result, "FileCheck", entry);
            return false;
        }
        const auto path = FirmwarePath(folder, found.fileName);
        if (const FirmwarePathCheck check = CheckFirmwarePath(path);
            check != FirmwarePathCheck::kGood) {
            Fail(result, PathCheckKey(check), path.string());
            return false;
        }
        if (!IsUsableFile(path)) {
            Fail(result, "FileCheck", path.string());
            return false;
        }
        // Pairs each component entry with its file, in the order of the version's components.
        result.files.push_back({entry, found.fileName});
    }
    return true;
}

// The detail becomes the file names joined by commas: files a.bin and b.bin give "a.bin, b.bin".
FirmwareCheckResult& Passed(FirmwareCheckResult& result) {
    result.outcome = RowOutcome::kSucceeded;
    result.statusKey = kFileCheckOkKey;
    result.detail.clear();
    for (const ComponentFile& file : result.files) {
        result.detail += (result.detail.empty() ? "" : ", ") + file.fileName;
    }
    return result;
}

// Probe, server information and update page, as the normal and update
// sequences begin. false with the result's status set.
bool IdentifyRunningCamera(UpgradeSession& session, FirmwareCheckResult& result,
                           IRowProgress& progress) {
    ProbeUpgradeAccess(session);
    // A failed page reads as revision 0; its status stays in the version.
    const int revisionType = std::max(0, QueryServerInfo(session, false, result.version));
    result.serverInfoVersion = result.version.firmwareVersion;
    // A running camera that reports (RC) is in its recovery firmware, so the normal and update
    // checks refuse it.
    if (Contains(result.version.firmwareVersion, "(RC)")) {
        Fail(result, "RecoveryMode");
        return false;
    }
    progress.Update({"FirmVersionProgress", "", 0});
    // The update page is asked with the revision type from the server information page, 0 when
    // that page failed.
    if (!QueryUpdatePage(session, revisionType, result.version)) {
        FailFromVersion(result);
        return false;
    }
    return true;
}

}  // namespace

FirmwareCheckResult CheckNormalMode(UpgradeSession& session, const UpgradeOptions& options,
                                    IRowProgress& progress) {
    FirmwareCheckResult result;
    result.mode = UpgradeMode::kNormal;
    if (!IdentifyRunningCamera(session, result, progress)) {
        return result;
    }
    // Without a family no component matcher can run.
    if (!result.version.family) {
        return Fail(result, kProductCodeFailText);
    }
    if (!CheckComponentFiles(result, *result.version.family, options.firmwareFolder,
                             &MatchComponentFile)) {
        return result;
    }
    return Passed(result);
}

FirmwareCheckResult CheckRecoveryMode(UpgradeSession& session, const UpgradeOptions& options,
                                      IRowProgress& progress) {
    FirmwareCheckResult result;
    // The version carries the mode as well, set before it is passed to QueryServerInfo.
    result.mode = result.version.mode = UpgradeMode::kRecovery;
    if (QueryServerInfo(session, true, result.version) < 0) {
        // A refused password or no answer: not a camera that left recovery mode.
        return FailFromVersion(result);
    }
    result.serverInfoVersion = result.version.firmwareVersion;
    // The reverse of the running-camera check: a camera without (RC) is failed as NormalMode.
    if (!Contains(result.version.firmwareVersion, "(RC)")) {
        return Fail(result, "NormalMode");
    }
    progress.Update({"FirmVersionProgress", "", 10});
    session.Wait(kRecoveryPause);
    const std::optional<char> family = result.version.family;
    // The family char is wrapped as a one-character view so it can be searched for in the family
    // list.
    if (!family || !Contains(kRecoveryFamilies, std::string_view(&*family, 1))) {
        return Fail(result, "NotSupport",
                    "no recovery upgrade for product code " + result.version.productCode);
    }
    // The component list is built from the component text and revision type read from the server
    // information page.
    result.version.components =
        ComponentList(*family, result.version.componentText, result.version.revisionType);
    if (result.version.components.empty()) {
        return Fail(result, "NotSupport", "no components in " + result.version.componentText);
    }
    progress.Update({"FirmVersionProgress", "", 20});
    session.Wait(kRecoveryPause);
    if (!CheckComponentFiles(result, *family, options.firmwareFolder, &MatchRecoveryFile)) {
        return result;
    }
    return Passed(result);
}

FirmwareCheckResult CheckUpdateMode(UpgradeSession& session, const UpgradeOptions& options,
                                    IRowProgress& progress) {
    FirmwareCheckResult result;
    result.mode = UpgradeMode::kUpdate;
    if (!IdentifyRunningCamera(session, result, progress)) {
        return result;
    }
    const std::vector<std::string> listing = ListFirmwareFolder(options.firmwareFolder);
    std::string searchText;
    std::string fileName;
    // Only family 'e' can find a file, trying u2 first and then e1; any other family leaves the
    // name empty and fails as FileCheck.
    if (result.version.family == 'e') {
        for (const char* text : {"u2", "e1"}) {
            fileName = FindFirmwareFile(text, listing);
            if (!fileName.empty()) {
                searchText = text;
                break;
            }
        }
    }
    if (fileName.empty()) {
        return Fail(result, "FileCheck");
    }
    const auto path = FirmwarePath(options.firmwareFolder, fileName);
    if (const FirmwarePathCheck check = CheckFirmwarePath(path);
        check != FirmwarePathCheck::kGood) {
        return Fail(result, PathCheckKey(check), path.string());
    }
    if (!IsUsableFile(path)) {
        return Fail(result, "FileCheck", path.string());
    }
    // The search text stands where the other modes put the component entry.
    result.files.push_back({searchText, fileName});
    return Passed(result);
}

namespace {

FirmwareCheckResult CheckFirmware(UpgradeCamera camera, const UpgradeOptions& options,
                                  bool ipv4Only, AccessContext& context, IRowProgress& progress) {
    // ChooseUpgradeMode may rewrite the camera's type to 'p'. It runs before the session is built
    // from camera.cgi so that the session sees the rewritten type; camera is taken by value, so
    // the caller's copy is unchanged.
    const UpgradeMode mode = ChooseUpgradeMode(camera);
    UpgradeSession session(camera.cgi, camera.adminId, camera.password, ipv4Only, context,
                           options.log);
    switch (mode) {
        case UpgradeMode::kRecovery:
            return CheckRecoveryMode(session, options, progress);
        case UpgradeMode::kUpdate:
            return CheckUpdateMode(session, options, progress);
        case UpgradeMode::kNormal:
            break;
    }
    // kNormal breaks out of the switch to here, as would any value the switch does not name.
    return CheckNormalMode(session, options, progress);
}

}  // namespace

UpgradeCamera UpgradeCameraFrom(const DeviceRow& row) {
    const ServerInfo& info = row.packet.info;
    UpgradeCamera camera;
    camera.info = info;
    camera.cgi = CgiCameraFrom(row);
    camera.model = FieldText(info.model);
    camera.mac = MacText(info);
    camera.serverName = FieldText(info.serverName);
    // An address of 0 gives an empty text instead of a zero address.
    camera.ipText = info.ipAddress == 0 ? "" : Ipv4ToText(info.ipAddress);
    camera.versionText = VersionText(row.packet);
    return camera;
}

UpgradeMode ChooseUpgradeMode(UpgradeCamera& camera) {
    // The discovered version text settles recovery mode before the model type is looked at.
    if (Contains(camera.versionText, "(RC)")) {
        return UpgradeMode::kRecovery;
    }
    const char type = camera.info.modelType;
    if (type == 'e') {
        return UpgradeMode::kUpdate;
    }
    if (type == '\0' || !Contains(kNormalModeTypes, std::string_view(&type, 1))) {
        // An unknown type is upgraded as a 'p', over plain HTTP.
        camera.info.modelType = camera.cgi.modelType = 'p';
        camera.info.webMode = camera.cgi.webMode = 1;
    }
    return UpgradeMode::kNormal;
}

std::optional<StartCheckFailure> CheckUpgradeStart(std::span<const UpgradeCamera> cameras) {
    for (size_t row = 0; row < cameras.size(); ++row) {
        const UpgradeCamera& camera = cameras[row];
        // The first row that fails any check ends the scan, and its index is returned with the
        // message.
        if (camera.password.empty()) {
            return StartCheckFailure{row, MessageKey("EmptyPassword"), camera.ipText};
        }
        if (IsSecuredCamera(camera.info) && camera.password == kFactoryPassword) {
            return StartCheckFailure{row, MessageKey("SecurityPwdInvalid"), ""};
        }
        // The admin id is held to the same rules as the password.
        if (IsIncorrectString(camera.password) || IsIncorrectString(camera.adminId)) {
            return StartCheckFailure{row, {"UpgradeDlg", "IncorrectString"}, ""};
        }
    }
    return std::nullopt;
}

bool PasswordsAllowUpgradeActions(std::span<const UpgradeCamera> cameras) {
    return std::all_of(cameras.begin(), cameras.end(), [](const UpgradeCamera& camera) {
        // Looser than CheckUpgradeStart: control characters and the factory password are not
        // checked here.
        return !camera.password.empty() && !HasQuoteOrSemicolon(camera.password);
    });
}

BatchJob MakeFirmwareCheckJob(UpgradeCamera camera, UpgradeOptions options, JobAccess access,
                              std::shared_ptr<FirmwareCheckResult> result) {
    return [camera = std::move(camera), options = std::move(options), access,
            result = std::move(result)](size_t, const CancelToken& cancel, IRowProgress& progress) {
        // Lowers the priority of the thread running the job before any network work.
        LowerCurrentThreadPriority();
        AccessContext context = access.ContextFor(cancel);
        *result =
            CheckFirmware(camera, options, options.ipv4Only || access.ipv4Only, context, progress);
        // A cancel does not override a check that has already passed; any other outcome is
        // reported as cancelled.
        if (cancel.Cancelled() && result->outcome != RowOutcome::kSucceeded) {
            result->outcome = RowOutcome::kCancelled;
        }
        // The row shows the final status key and detail before the outcome goes back to the batch.
        progress.Update({result->statusKey, result->detail, -1});
        return result->outcome;
    };
}

}  // namespace vistrel
