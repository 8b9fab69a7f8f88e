#pragma once

// The commands an upgrade sends through the system command page. None is
// run: each is matched whole against the catalogue the upgrade uses and
// only recorded; the post-update scripts install what was uploaded.

#include <optional>
#include <string>

#include "sim_camera.h"
#include "web/cam_web_types.h"

namespace vistrel::camsim {

// The answer to a command of the upgrade's catalogue, which goes into the
// camera's command log; none for any other command.
std::optional<CamWebAnswer> RunUpgradeCommand(const std::string& command, SimCamera& camera);

}  // namespace vistrel::camsim
