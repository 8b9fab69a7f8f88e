#pragma once

// The upgrade of a camera that runs its normal firmware: identify, check the
// files, prepare, transfer, settings, the family's finishing, the restart and
// the confirmation that it came back with the firmware.

#include "upgrade/transfer_gate.h"
#include "upgrade/upgrade_requests.h"
#include "upgrade/upgrade_sequence.h"

namespace vistrel {

// Wait lengths of the sequence (all through the session's clock).
inline constexpr auto kCleanupPause = std::chrono::seconds(2);
inline constexpr auto kFlashPause = std::chrono::seconds(1);
inline constexpr auto kSettingsPause = std::chrono::seconds(10);
inline constexpr auto kScriptPause = std::chrono::seconds(3);
inline constexpr auto kRestartPause = std::chrono::seconds(10);
inline constexpr auto kClearSettingsPause = std::chrono::seconds(60);
inline constexpr int kFinishingRounds = 301;
inline constexpr int kQuietRetries = 30;

// true only when the camera was confirmed with "UpgradeSuccess",
// "CompleteChangeFirmware" or "ClearcfgUpdate"; the row tells the rest.
bool NormalModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, TransferGate& gate,
                       UpgradeRow& row, UpgradeResult& result);

}  // namespace vistrel
