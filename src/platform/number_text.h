#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vistrel {

// A whole decimal number within [low, high]: digits only (a leading '-' when
// low is negative), nothing before or after, no overflow.
std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high);
// A decimal fraction within [low, high], such as "0.3".
std::optional<double> ParseDecimal(std::string_view text, double low, double high);

}  // namespace vistrel
