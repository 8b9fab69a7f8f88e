#pragma once

#include <cstdint>

namespace vistrel {

// A KDSP session number from the system's secure random source, 0..65534.
uint16_t RandomSessionId();

}  // namespace vistrel
