#pragma once

// The upgrade of a camera that runs its recovery firmware: the files are
// uploaded and written by the family's recovery CGI, the recovery state is
// followed, then the restart and the confirmation.

#include "upgrade/upgrade_requests.h"
#include "upgrade/upgrade_sequence.h"

namespace vistrel {

inline constexpr auto kRecoveryStatePause = std::chrono::seconds(4);

// Uploads take no slot of the run's gate. true only when confirmed (with
// NOREBOOT, when the recovery state reported the write done).
bool RecoveryModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, UpgradeRow& row,
                         UpgradeResult& result);

}  // namespace vistrel
