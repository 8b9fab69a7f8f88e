#pragma once

// Camera texts that end up in file names and in commands the camera runs.
// Any host on the segment can answer a search, so they are checked first.

#include <string_view>

namespace vistrel {

inline constexpr size_t kMaxModelNameLength = 31;

// 1 to 31 bytes of letters, digits, '.', '_' and '-', and not "." or "..".
bool IsSafeModelName(std::string_view model);
// Exactly two letters or digits.
bool IsSafeModelCode(std::string_view code);

}  // namespace vistrel
