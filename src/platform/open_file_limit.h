#pragma once

#include <cstdint>

namespace vistrel {

// Raises the soft limit of open descriptors to the hard limit: a run over
// 1024 cameras holds more sockets than the usual soft limit of 1024 allows.
// Returns the soft limit in force afterwards.
std::uint64_t RaiseOpenFileLimit();

}  // namespace vistrel
