/*
 * Holds the helpers that firmware commands share. They turn a selected camera with its credential
 * into an UpgradeCamera, then run the upgrade dialog's start checks on all rows before any job is
 * built. They also map each finished row to its status text, its detail and a verdict.
 * AddVersionKeys adds the version fields to a row's extra JSON keys.
 */
#include "cli/firmware_rows.h"

#include <cstdio>

#include "cli/batch_output.h"
#include "frontend/app_texts.h"
#include "frontend/upgrade_texts.h"

namespace vistrel::cli {

namespace {

// What the camera answered as, when its answer told.
std::string ModeText(const std::string& statusKey) {
    if (statusKey == kRawVersionKey || statusKey == "RecoveryMode") {
        return "recovery";
    }
    if (statusKey == kVersionResultKey || statusKey == "NormalMode") {
        return "normal";
    }
    return "";
}

}  // namespace

// The credential chosen for the camera replaces whatever UpgradeCameraFrom filled in.
UpgradeCamera UpgradeCameraOf(const SelectedCamera& camera) {
    UpgradeCamera upgrade = UpgradeCameraFrom(camera.row);
    upgrade.adminId = camera.credential.adminId;
    upgrade.password = camera.credential.password;
    return upgrade;
}

// An empty status key means the job produced no upgrade status, so the generic batch status text
// is used.
std::string UpgradeRowStatus(const RowResult& result, const CLangIni& lang) {
    if (result.statusKey.empty()) {
        return StatusText(result, lang);
    }
    return UpgradeStatusText(result.statusKey, result.detail, lang);
}

// A row counts as succeeded when it succeeded or when only the reboot went unseen; the second
// field marks a login failure, and the third marks the unconfirmed case.
RowVerdict UpgradeRowVerdict(const RowResult& result) {
    // The firmware went in; only the camera's return could not be seen.
    const bool unconfirmed = result.statusKey == "UpgradeSuccessButRebootFail";
    return {result.outcome == RowOutcome::kSucceeded || unconfirmed, result.statusKey == "AuthFail",
            unconfirmed};
}

bool UpgradeDetailInStatus(const RowResult& result) {
    return result.statusKey == kVersionResultKey || result.statusKey == kRawVersionKey ||
           result.statusKey == kFileCheckOkKey;
}

std::string UpgradeRowDetail(const RowResult& result) {
    return UpgradeDetailInStatus(result) ? std::string() : result.detail;
}

// All rows are built and checked before anything is sent, and failure->row indexes cameras in the
// same order as rows.
bool CheckUpgradeRows(const char* command, const std::vector<SelectedCamera>& cameras,
                      const CLangIni& lang) {
    std::vector<UpgradeCamera> rows;
    for (const SelectedCamera& camera : cameras) {
        rows.push_back(UpgradeCameraOf(camera));
    }
    const auto failure = CheckUpgradeStart(rows);
    if (!failure) {
        return true;
    }
    const std::string text = FormatText(LanguageText(failure->key, lang), failure->argument);
    std::fprintf(stderr, "vistrel-cli %s: camera %s: %s\nnothing was sent to any camera\n", command,
                 CameraName(cameras[failure->row].row).c_str(), text.c_str());
    return false;
}

void AddVersionKeys(const VersionResult& version, nlohmann::ordered_json& keys) {
    keys["mode"] = ModeText(version.statusKey);
    keys["webVersion"] = version.webVersion;
    keys["firmwareVersion"] = version.firmwareVersion;
    keys["productCode"] = version.productCode;
    // When the optional family letter is present it becomes a one-character string, and otherwise
    // the value is "".
    keys["family"] = version.family ? std::string(1, *version.family) : std::string();
    keys["components"] = version.components;
}

}  // namespace vistrel::cli
