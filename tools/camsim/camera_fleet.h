#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim_camera.h"

namespace vistrel::camsim {

struct Fleet {
    std::vector<SimCamera> cameras;
    FaultSwitches faults;
};

// A fleet from JSON text: {"cameras": [{"mac": "0A1B2C000001", "generation":
// "K", ...}], "faults": {...}}. Empty with error set when the text is wrong.
std::optional<Fleet> ParseFleetJson(const std::string& text, std::string& error);

// count cameras in subnet (CIDR), cycling through generations I, J and K,
// web modes, wireless and a camera with an empty model.
std::optional<Fleet> MakeQuickFleet(int count, const std::string& subnet, std::string& error);

}  // namespace vistrel::camsim
