#pragma once

// What the firmware commands share: the rows they build, their checks and
// the keys they print.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "cli/batch_exit.h"
#include "cli/batch_selection.h"
#include "frontend/lang_ini.h"
#include "upgrade/upgrade_job.h"

namespace vistrel::cli {

UpgradeCamera UpgradeCameraOf(const SelectedCamera& camera);

// The row's status as the upgrade dialog shows it ("Error" for a row whose
// job could not run).
std::string UpgradeRowStatus(const RowResult& result, const CLangIni& lang);
// A camera upgraded but not seen coming back counts as unconfirmed.
RowVerdict UpgradeRowVerdict(const RowResult& result);
// The version result, the camera's own version and the files found show
// their detail inside the status text.
bool UpgradeDetailInStatus(const RowResult& result);
// The row's detail where the status does not already show it.
std::string UpgradeRowDetail(const RowResult& result);

// The dialog's start checks; prints the first refused camera's message.
bool CheckUpgradeRows(const char* command, const std::vector<SelectedCamera>& cameras,
                      const CLangIni& lang);

// mode, webVersion, firmwareVersion, productCode, family, components.
void AddVersionKeys(const VersionResult& version, nlohmann::ordered_json& keys);

}  // namespace vistrel::cli
