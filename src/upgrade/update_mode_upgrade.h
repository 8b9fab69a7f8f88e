#pragma once

// The upgrade of a camera of the update-mode family: the stream is stopped,
// the camera switched to its update mode, one file uploaded and written to
// its local flash, its update status followed, then the restart and the
// confirmation.

#include "upgrade/upgrade_requests.h"
#include "upgrade/upgrade_sequence.h"

namespace vistrel {

inline constexpr auto kStreamStopPause = std::chrono::seconds(10);
inline constexpr auto kUpdateStatusPause = std::chrono::seconds(5);

// Uploads take no slot of the run's gate. true only when confirmed.
bool UpdateModeUpgrade(UpgradeSession& session, const UpgradeOptions& options, UpgradeRow& row,
                       UpgradeResult& result);

}  // namespace vistrel
